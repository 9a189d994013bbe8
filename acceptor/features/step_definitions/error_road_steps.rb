# Client-side steps of the error roads: when requests reached the stand-in, how often each
# activity was received, and unplugging a watch part-way through the reading of its files.

class StandIn
  # Arrival times of the requests to a path, seconds since 1970 (Float), oldest first.
  def request_times(path)
    get('/requests', 'path' => path, 'times' => '1').split.map { |ms| ms.to_i / 1000.0 }
  end
end

module ErrorRoadWorld
  # The activities the program has taken from the watch: stored, or uploaded already.
  def activities_read(watch)
    (FeatureData.pending_file_ids(watch) + stand_in.received_for(watch).map { |entry| entry['fileId'] }).uniq
  end
end
World(ErrorRoadWorld)

# The requests of earlier scenarios of the run are left out of the counts that follow.
Given(/^the requests to '([^']*)' are counted from here$/) do |path|
  (@counted_from ||= {})[path] = stand_in.requests(path)
end

def requests_from_mark(path) = stand_in.requests(path) - (@counted_from || {}).fetch(path, 0)

def request_times_from_mark(path) = stand_in.request_times(path).drop((@counted_from || {}).fetch(path, 0))

Then(/^the stand-in saw (\d+) requests? to '([^']*)' from there$/) do |count, path|
  seen = requests_from_mark(path)
  expect_true(seen == count.to_i, "#{seen} requests to #{path}, not #{count}")
end

Then(/^the stand-in saw (\d+) requests? to '([^']*)' within (\d+) seconds$/) do |count, path, seconds|
  reached = run_until(seconds.to_i) { stand_in.requests(path) >= count.to_i }
  expect_true(reached, "#{stand_in.requests(path)} requests to #{path} within #{seconds} s, not #{count}")
end

# The first request was answered 503; the next one may come only once the wait it gave is over.
Then(/^no request reached '([^']*)' within (\d+) seconds after the first$/) do |path, seconds|
  times = request_times_from_mark(path)
  expect_true(times.size >= 2, "only #{times.size} requests to #{path}")
  gap = times[1] - times[0]
  expect_true(gap >= seconds.to_i, format('the second request to %s came %.3f s after the first', path, gap))
end

Then(/^each activity of watch '([^']*)' was received exactly once$/) do |watch|
  received = stand_in.received_for(watch)
  counts = fixture_activities(watch).to_h do |id, digest|
    [id, received.count { |entry| entry['fileId'] == id && entry['sha256'] == digest }]
  end
  wrong = counts.reject { |_, times| times == 1 }
  expect_true(wrong.empty?, "received: #{counts.inspect}")
  extra = received.reject { |entry| counts.key?(entry['fileId']) }
  expect_true(extra.empty?, "received files the fixture does not hold: #{extra.inspect}")
end

Then(/^watch '([^']*)' still holds (\d+) activit(?:y|ies)$/) do |watch, count|
  held = activity_files_on_watch(watch)
  expect_true(held.size == count.to_i, "the watch holds #{held.inspect}")
end

# The watch leaves while its files are read: some of its activities were read (stored, some
# perhaps uploaded already), others not yet. The session deletes only after its reads, so the
# read ones may still be on the watch too. The program runs in short slices so that the moment
# is not missed; what was read is taken once the watch has gone.
When(/^watch '([^']*)' is unplugged once some of its activities were read$/) do |watch|
  total = fixture_activities(watch).size
  caught = false
  deadline = monotonic + 60
  until caught || monotonic > deadline
    ProgramSteps.run('the application runs for 20 milliseconds')
    read = activities_read(watch).size
    expect_true(read < total, 'every activity was read before the watch could leave')
    caught = read.positive?
  end
  expect_true(caught, "no activity of #{watch} was read within 60 s")
  ProgramSteps.run("disconnect watch '#{watch}'")
  @read_before_unplug = activities_read(watch)
  expect_true(@read_before_unplug.size < total, 'every activity was read before the watch left')
end

Then(/^the activities of watch '([^']*)' not read before the unplug are on the watch only$/) do |watch|
  unread = fixture_activities(watch).keys - (@read_before_unplug || [])
  expect_true(!unread.empty?, 'every activity was read before the unplug')
  received = stand_in.received_for(watch).map { |entry| entry['fileId'] }
  pending = FeatureData.pending_file_ids(watch)
  on_watch = activity_files_on_watch(watch)
  wrong = unread.reject { |id| on_watch.include?(id) && !received.include?(id) && !pending.include?(id) }
  expect_true(wrong.empty?, "not read, yet not on the watch only: #{wrong.inspect}")
end

Then(/^no activity of watch '([^']*)' was received twice$/) do |watch|
  received = stand_in.received_for(watch)
  twice = received.group_by { |entry| [entry['fileId'], entry['sha256']] }.select { |_, entries| entries.size > 1 }
  expect_true(twice.empty?, "received more than once: #{twice.keys.map(&:first).inspect}")
end

Then(/^the pending store holds (\d+) files? of watch '([^']*)' within (\d+) seconds$/) do |count, watch, seconds|
  held = run_until(seconds.to_i) { FeatureData.pending_files(watch).size == count.to_i }
  expect_true(held, "pending: #{FeatureData.pending_files(watch).inspect}")
end

Then(/^each activity of watch '([^']*)' is in one place only: the stand-in, the pending store or the watch$/) do |watch|
  faults = place_faults(watch, stand_in.received_for(watch))
  expect_true(faults.empty?, faults.join("\n"))
end

Then(/^the stand-in received every activity read from watch '([^']*)' before the unplug within (\d+) seconds$/) do |watch, seconds|
  read = @read_before_unplug || []
  expect_received_within(watch, fixture_activities(watch).select { |id, _| read.include?(id) }, seconds.to_i)
end
