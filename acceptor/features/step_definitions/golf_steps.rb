# Client-side steps of a golf watch's visit: what the golf course exchanges sent to the
# stand-in, and the course files, kept files and firmware they left on the simulated watch.
require 'zlib'

class StandIn
  # The requests to a path in arrival order, each a hash of its method and its multipart
  # parts by name (bytes as sent).
  def sent_parts(path)
    get('/requests', 'path' => path, 'parts' => '1').each_line.map(&:strip).reject(&:empty?).map do |line|
      request = JSON.parse(line)
      parts = request['parts'].to_h { |part| [part['name'], [part['hex']].pack('H*')] }
      { method: request['method'], parts: parts }
    end
  end
end

module GolfWorld
  COURSE_SUMMARY = '0x00b00000'

  def golf_exchanges(at_least = 2)
    exchanges = stand_in.sent_parts('/golf_course_index')
    expect_true(exchanges.size >= at_least, "#{exchanges.size} golf course exchanges reached the stand-in")
    exchanges
  end

  def expect_sent(exchange, bytes, global)
    sent = exchange[:parts]['manifest'].to_s
    expect_true(sent == bytes, "sent as the summary (#{sent.bytesize} bytes): #{sent.unpack1('H*')}")
    reset = exchange[:parts]['global_reset']
    expect_true(reset == (global ? 'true' : 'false'), "global_reset sent as #{reset.inspect}")
  end

  # The course index a golf watch without a course summary stands for: type word, format
  # (neither version-1 maps nor a Vantor watch), product, the first 12 bytes of the MUID,
  # the constant 1, zeros, then the CRC-32 of those 100 bytes, all little-endian.
  def course_index_for(watch)
    product = JSON.parse(File.read(FeatureData.fixture('watches', watch, 'devinfo')))['productId']
    record = [0x00B00000, 0x00020003, product].pack('V3') + watch.b[0, 12].ljust(12, "\0") + [1].pack('V')
    record = record.ljust(100, "\0")
    record + [Zlib.crc32(record)].pack('V')
  end

  # The files the golf course reply of the replies folder sends, id text to bytes.
  def golf_service_courses
    reply = JSON.parse(File.read(FeatureData.fixture('replies', 'golf_course_index')))
    reply['files'].select { |file| file['action'] == 'DOWNLOAD' }.to_h do |file|
      [format('0x%08x', file['fileIdentifier']),
       File.binread(FeatureData.fixture('replies', 'downloads', file['url'].split('/').last))]
    end
  end
end
World(GolfWorld)

Then(/^the first golf course exchange sent the course summary of watch '([^']*)' for a global update$/) do |watch|
  expect_sent(golf_exchanges(1).first, File.binread(FeatureData.fixture('watches', watch, GolfWorld::COURSE_SUMMARY)), true)
end

# The exchanges refused while the service was down carried the summary its global update wrote.
Then(/^the golf course exchanges in between sent the course summary the golf service wrote, for an update$/) do
  between = golf_exchanges(3)[1..-2]
  expect_true(!between.empty?, 'no golf course exchange between the first and the last')
  between.each { |exchange| expect_sent(exchange, golf_service_courses.fetch(GolfWorld::COURSE_SUMMARY), false) }
end

Then(/^the last golf course exchange sent a course index made for watch '([^']*)' for an update$/) do |watch|
  expect_sent(golf_exchanges.last, course_index_for(watch), false)
end

Then(/^the watch '([^']*)' holds the course files the golf service sent$/) do |watch|
  wrong = golf_service_courses.reject do |id, bytes|
    path = File.join(FeatureData.watch(watch), id)
    File.exist?(path) && File.binread(path) == bytes
  end
  expect_true(wrong.empty?, "not on the watch as sent: #{wrong.keys.join(', ')}; it holds #{FeatureData.watch_files(watch).inspect}")
end

Then(/^the watch '([^']*)' still holds its file '([^']*)' as its fixture had it$/) do |watch, file_id|
  path = File.join(FeatureData.watch(watch), file_id)
  expect_true(File.exist?(path) && File.binread(path) == File.binread(FeatureData.fixture('watches', watch, file_id)),
              "#{file_id} is not on the watch as it was")
end

Then(/^the watch '([^']*)' no longer holds its files$/) do |watch, table|
  left = FeatureData.watch_files(watch) & table.raw.flatten
  expect_true(left.empty?, "still on the watch: #{left.join(', ')}")
end

# The simulated watch installs a written firmware package when it reboots: it then reports a
# version of its own and the package is gone.
Then(/^the watch '([^']*)' installed the firmware package it was sent$/) do |watch|
  version = JSON.parse(File.read(File.join(FeatureData.watch(watch), 'devinfo')))['swVer']
  before = JSON.parse(File.read(FeatureData.fixture('watches', watch, 'devinfo')))['swVer']
  expect_true(version != before, "the watch still runs #{version}")
  expect_true(!FeatureData.watch_files(watch).include?('0x000000f0'), 'the firmware package is still on the watch')
end

# A second error page of the same visit: the program's error step looks at the states the
# watch went through, which already hold the first one, so the page shown now is asked for
# between slices of the application.
Then(/^the watch '([^']*)' comes to the error '([^']*)' within (\d+) seconds$/) do |watch, error, seconds|
  shown = lambda do
    ProgramSteps.run("the watch '#{watch}' has error '#{error}' within 0 seconds")
    true
  rescue StandardError
    false
  end
  expect_true(run_until(seconds.to_i) { shown.call }, "the watch #{watch} did not come to #{error} within #{seconds} s")
end
