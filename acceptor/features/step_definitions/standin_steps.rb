# Client-side steps: the web-service stand-in, its record, the export folder and the pending
# store. The program knows none of them; it moves only inside its own steps, so every wait
# here runs it in short slices between looks.
require 'digest'

module FeatureWorld
  SLICE_MS = 250

  def monotonic = Process.clock_gettime(Process::CLOCK_MONOTONIC)

  # Runs the application until the block holds; false after `timeout` seconds.
  def run_until(timeout)
    deadline = monotonic + timeout
    loop do
      return true if yield
      return false if monotonic > deadline

      ProgramSteps.run("the application runs for #{SLICE_MS} milliseconds")
    end
  end

  # The stand-in's record once the block holds for it (nil after the timeout).
  def wait_for_record(timeout = 30, &condition)
    entries = nil
    run_until(timeout) { condition.call(entries = stand_in.received) } ? entries : nil
  end

  # The activity files of a fixture watch ("0x0091..." workouts, "0x00b1..." steps) with the
  # SHA-256 of their bytes, as the stand-in records them.
  def fixture_activities(watch)
    folder = FeatureData.fixture('watches', watch)
    Dir.children(folder).grep(/\A0x00(91|b1)\h{4}\z/).sort.to_h do |id|
      [id, Digest::SHA256.file(File.join(folder, id)).hexdigest]
    end
  end

  # Fails the step unless the stand-in records every wanted activity (id => SHA-256) of the watch
  # within the time, naming the ones it still lacks.
  def expect_received_within(watch, wanted, seconds)
    record = wait_for_record(seconds) do |entries|
      wanted.all? { |id, digest| entries.any? { |e| e['watch'] == watch && e['fileId'] == id && e['sha256'] == digest } }
    end
    expect_true(record, "not received within #{seconds} s: " \
                        "#{(wanted.keys - stand_in.received_for(watch).map { |e| e['fileId'] }).join(', ')}")
  end

  def activity_kind(file_id) = file_id.start_with?('0x0091') ? 'Workout' : 'Step'

  # Each fixture activity of the watch is on the stand-in or in the pending store, never both,
  # and none was received twice. Returns the list of faults (empty when all is well).
  def activity_faults(watch)
    received = stand_in.received_for(watch)
    pending = FeatureData.pending_file_ids(watch)
    fixture_activities(watch).flat_map do |id, digest|
      times = received.count { |entry| entry['fileId'] == id && entry['sha256'] == digest }
      faults = []
      faults << "#{id} received #{times} times" if times > 1
      faults << "#{id} both received and pending" if times.positive? && pending.include?(id)
      faults << "#{id} neither received nor pending" if times.zero? && !pending.include?(id)
      faults
    end
  end

  def activity_files_on_watch(watch) = FeatureData.watch_files(watch).grep(/\A0x00(91|b1)/)

  # Nothing lost, nothing twice, where a road may leave activities on the watch: each activity
  # of the fixture is received once, pending, or still on the watch, and in one of them only.
  # `received` is the stand-in's record for the watch.
  def place_faults(watch, received)
    pending = FeatureData.pending_file_ids(watch)
    on_watch = activity_files_on_watch(watch)
    fixture_activities(watch).filter_map do |id, digest|
      places = received.count { |entry| entry['fileId'] == id && entry['sha256'] == digest }
      places += 1 if pending.include?(id)
      places += 1 if on_watch.include?(id)
      "#{watch}: #{id} is in #{places} places" unless places == 1
    end
  end

  # The same for every fixture watch; one a feature never plugged holds all of its own.
  def every_place_fault
    received = stand_in.received
    Dir.glob(FeatureData.fixture('watches', 'SYSTEST*')).sort.flat_map do |folder|
      watch = File.basename(folder)
      place_faults(watch, received.select { |entry| entry['watch'] == watch })
    end
  end

  # Files of the export folder of a watch name, relative to it.
  def exports_of(watch_name) = FeatureData.files_below(File.join(FeatureData.export_base, watch_name))
end
World(FeatureWorld)

# After every scenario run against the stand-in, whatever its road: each fixture activity is in
# one place only and none was received twice. The program moves only inside steps, so an answer
# the stand-in has sent and the program not yet taken in gets a few slices to settle.
After do |scenario|
  next if $stand_in.nil? || scenario.failed?

  faults = []
  settled = run_until(10) { (faults = every_place_fault).empty? }
  expect_true(settled, "after the scenario:\n#{faults.join("\n")}")
end

Given(/^the stand-in answers '([^']*)' with '(unavailable|close|hang|untrusted|none)'(?: for (\d+) requests?)?(?: retrying after (\d+) seconds)?$/) do |path, mode, count, retry_after|
  stand_in.fault(path, mode, count: count&.to_i, retry_after: retry_after&.to_i)
end

When(/^the stand-in releases its held answers$/) do
  stand_in.release
end

Then(/^the stand-in saw (\d+|a|no) requests? to '([^']*)'$/) do |count, path|
  seen = stand_in.requests(path)
  case count
  when 'a' then expect_true(seen >= 1, "no request to #{path}")
  when 'no' then expect_true(seen.zero?, "#{seen} requests to #{path}")
  else expect_true(seen == count.to_i, "#{seen} requests to #{path}, not #{count}")
  end
end

Then(/^the stand-in saw requests to$/) do |table|
  missing = table.raw.flatten.reject { |path| stand_in.requests(path).positive? }
  expect_true(missing.empty?, "no request to: #{missing.join(', ')}")
end

Then(/^the stand-in received every activity of watch '([^']*)' within (\d+) seconds$/) do |watch, seconds|
  expect_received_within(watch, fixture_activities(watch), seconds.to_i)
end

Then(/^each activity of watch '([^']*)' is on the stand-in or in the pending store, never both$/) do |watch|
  faults = activity_faults(watch)
  expect_true(faults.empty?, faults.join("\n"))
end

Then(/^the pending store holds (\d+) files? of watch '([^']*)'$/) do |count, watch|
  held = FeatureData.pending_files(watch)
  expect_true(held.size == count.to_i, "pending: #{held.inspect}")
end

Then(/^the upload counters of watch '([^']*)' match its fixture$/) do |watch|
  kinds = fixture_activities(watch).keys.map { |id| activity_kind(id) }
  %w[Step Workout].each do |kind|
    ProgramSteps.run("the watch '#{watch}' has successfully uploaded #{kinds.count(kind)} #{kind} files")
    ProgramSteps.run("the watch '#{watch}' has failed to upload 0 #{kind} files")
  end
end

Then(/^the stand-in received the file '([^']*)' of watch '([^']*)' once$/) do |file_id, watch|
  bytes = File.binread(FeatureData.fixture('watches', watch, file_id))
  digest = Digest::SHA256.hexdigest(bytes)
  times = stand_in.received_for(watch).count { |e| e['fileId'] == file_id && e['sha256'] == digest }
  expect_true(times == 1, "#{file_id} received #{times} times")
end

Then(/^the watch '([^']*)' no longer holds the files it uploaded$/) do |watch|
  uploaded = stand_in.received_for(watch).map { |e| e['fileId'] }.uniq
  left = FeatureData.watch_files(watch) & uploaded
  expect_true(left.empty?, "still on the watch: #{left.join(', ')}")
end

# One GPX file and one link per workout, in the dated folders of the watch's name.
Then(/^the export folder of '([^']*)' holds a GPX file and a link for each workout of watch '([^']*)'$/) do |name, watch|
  workouts = fixture_activities(watch).keys.count { |id| activity_kind(id) == 'Workout' }
  files = exports_of(name)
  gpx = files.grep(/\.gpx\z/)
  links = files.grep(/_Map\.url\z/)
  expect_true(gpx.size == workouts && links.size == workouts,
              "#{workouts} workouts, exports: #{files.inspect}")
  gpx.each do |path|
    text = File.read(File.join(FeatureData.export_base, name, path))
    expect_true(text.start_with?('<gpx'), "#{path} is no GPX file")
  end
end

# Every track of the computer's playlist, byte for byte, in one playlist folder of the disk.
Then(/^the watch disk of '([^']*)' holds the playlist '([^']*)' of the computer$/) do |watch, playlist|
  m3u = FeatureData.fixture('playlists', "#{playlist}.m3u")
  tracks = File.readlines(m3u, chomp: true).reject { |line| line.empty? || line.start_with?('#') }
  disk = File.join(FeatureData.watch(watch), 'MassStorage')
  folders = Dir.glob(File.join(disk, '**', 'PLAYLIST.m3u8')).map { |file| File.dirname(file) }
  match = folders.find do |folder|
    tracks.all? do |track|
      copy = File.join(folder, File.basename(track))
      File.exist?(copy) && File.binread(copy) == File.binread(File.join(File.dirname(m3u), track))
    end
  end
  expect_true(match, "no playlist folder on the disk holds #{tracks.inspect}: #{FeatureData.files_below(disk).inspect}")
end

# The preferences on the watch name the account's exporter and carry its (scrambled) tokens.
Then(/^the watch '([^']*)' holds the account's tokens$/) do |watch|
  text = File.read(File.join(FeatureData.watch(watch), '0x00f20000'))
  expect_true(text.include?('<export id="Kivalo"') && text =~ %r{<KivaloAuthToken>[^<]+</KivaloAuthToken>},
              "no account in the watch's preferences:\n#{text}")
end

# A download the manifest asked for, written to the watch under its file id.
Then(/^the watch '([^']*)' holds the file '([^']*)' the manifest sent$/) do |watch, file_id|
  reply = JSON.parse(File.read(FeatureData.fixture('replies', 'manifest_upload')))
  entry = reply['files'].find { |file| format('0x%08x', file['fileIdentifier']) == file_id && file['action'] == 'DOWNLOAD' }
  expect_true(entry, "the manifest reply sends no #{file_id}")
  sent = File.binread(FeatureData.fixture('replies', 'downloads', entry['url'].split('/').last))
  path = File.join(FeatureData.watch(watch), file_id)
  expect_true(File.exist?(path) && File.binread(path) == sent, "#{file_id} is not on the watch as sent")
end

# A failed expectation fails the step with the message.
def expect_true(value, message)
  raise message unless value
end
