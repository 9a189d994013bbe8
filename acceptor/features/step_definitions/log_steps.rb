# Client-side steps on the program's log as a support person reads it: Log.txt in the user-data
# folder, one line "<time> UTC|<code>|<level>|<origin>|<text>" each.

# Lines of that level since the start of the run, with the lines themselves in the failure.
Then(/^the log holds no (Error|Warning) lines?$/) do |level|
  path = File.join(FeatureData.app_data, 'Log.txt')
  lines = File.exist?(path) ? File.readlines(path, chomp: true) : []
  expect_true(!lines.empty?, "no log at #{path}")
  found = lines.select { |line| line.split('|', 4)[2] == level }
  expect_true(found.empty?, "#{found.size} #{level} lines:\n#{found.first(20).join("\n")}")
end
