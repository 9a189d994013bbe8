# The client side of every feature run: the web-service stand-in, the shared data folder the
# program runs on, and readers of what the program left there. Loaded before the first step,
# so everything here is in place when the program's application starts.
require 'fileutils'
require 'json'
require 'net/http'
require 'timeout'
require 'uri'
require 'cucumber/wire/connections'

# Steps of the program, called from client-side steps. Cucumber's own `step` finds only the
# client's step definitions, so the wire connection is kept when the plugin makes it (after
# this file is loaded) and asked directly.
module ProgramSteps
  class << self
    attr_accessor :connections
  end

  module Keep
    def initialize(*arguments)
      super
      ProgramSteps.connections = self
    end
  end
  Cucumber::Wire::Connections.prepend(Keep)

  # Runs the program's step with this text; its failure is raised as the step's.
  def self.run(text)
    match = connections&.step_matches(text)&.first
    raise "no step of the program matches: #{text}" unless match

    match.step_definition.invoke(match.args)
  end
end

# The folder the program and this client share (see run-features.sh) and the fixtures.
module FeatureData
  FIXTURES = File.expand_path('../fixtures', __dir__)

  module_function

  def root
    ENV.fetch('FEATURE_DATA') { raise 'FEATURE_DATA is not set: run the features through run-features.sh' }
  end

  def app_data = File.join(root, 'appData')
  def watches = File.join(root, 'watches')
  def home = File.join(root, 'home')
  def watch(name) = File.join(watches, name)
  def fixture(*parts) = File.join(FIXTURES, *parts)

  # The export folder tree below the home the program is given; the pending-uploads store
  # keeps one folder per watch MUID there.
  def export_base = File.join(home, 'Marlek Sports')
  def pending_store = export_base

  # Every simulated watch of the fixtures, copied afresh; a watch name of the fixtures ends
  # up as a folder SYSTEST... of the watch folder.
  def install_watches
    Dir.glob(fixture('watches', 'SYSTEST*')).each do |source|
      target = watch(File.basename(source))
      FileUtils.rm_rf(target)
      FileUtils.cp_r(source, target)
    end
  end

  def install_playlists(folder = 'Music')
    target = File.join(app_data, folder)
    FileUtils.rm_rf(target)
    FileUtils.cp_r(fixture('playlists'), target)
    target
  end

  # prefs.ini: the fixture's shortened time-outs, the configuration URL of the stand-in and
  # the home of the export folder. --setEnv does no more than store PalloURL here, and the
  # program's command line is fixed before the stand-in's port is known.
  def write_prefs(config_url)
    text = File.read(fixture('prefs.ini'))
    text = text.gsub('@CONFIG_URL@', config_url).gsub('@HOME@', home)
    File.write(File.join(app_data, 'prefs.ini'), text)
  end

  # Files of a folder as paths relative to it, sorted.
  def files_below(folder)
    return [] unless Dir.exist?(folder)

    Dir.glob('**/*', File::FNM_DOTMATCH, base: folder)
       .reject { |path| File.basename(path) == '.' || File.directory?(File.join(folder, path)) }
       .sort
  end

  # The watch files ("0x" and eight hex digits) a simulated watch holds now.
  def watch_files(name)
    Dir.children(watch(name)).grep(/\A0x\h{8}\z/).sort
  end

  # The files of a watch the pending-uploads store holds: names "<fileId>-<timeSecs>-<attempts>".
  def pending_files(muid)
    folder = File.join(pending_store, muid)
    Dir.exist?(folder) ? Dir.children(folder).grep(/\A0x\h+-\d+-\d+\z/).sort : []
  end

  def pending_file_ids(muid) = pending_files(muid).map { |name| name.split('-').first }
end

# The web-service stand-in program: started once per run, its record kept in the shared
# folder, its control port reached over plain HTTP on the loopback.
class StandIn
  attr_reader :port, :control_port, :untrusted_port, :config_url, :record_path

  READY_TIMEOUT = 30

  def initialize(program:, record_path:, replies_dir: nil, pending_polls: 0)
    @record_path = record_path
    args = [program, '--record', record_path, '--pending-polls', pending_polls.to_s]
    args += ['--replies', replies_dir] if replies_dir
    @io = IO.popen(args, 'r')
    @pid = @io.pid
    line = Timeout.timeout(READY_TIMEOUT) { @io.gets }
    fields = line.to_s.scan(/(\w+)=(\S+)/).to_h
    raise "the stand-in did not start: #{line.inspect}" unless line&.start_with?('ready ') && fields['config']

    @port = fields['port'].to_i
    @control_port = fields['control'].to_i
    @untrusted_port = fields['untrusted'].to_i
    @config_url = fields['config']
  end

  def stop
    return unless @pid

    Process.kill('TERM', @pid)
    Process.wait(@pid)
    @io.close
  rescue Errno::ESRCH, Errno::ECHILD
    nil
  ensure
    @pid = nil
  end

  def get(path, params = {})
    uri = URI::HTTP.build(host: '127.0.0.1', port: @control_port, path: path,
                          query: params.empty? ? nil : URI.encode_www_form(params))
    response = Net::HTTP.get_response(uri)
    raise "#{uri} answered #{response.code}: #{response.body}" unless response.is_a?(Net::HTTPSuccess)

    response.body
  end

  # A failure mode for a service path: 'unavailable' (retry_after: seconds), 'close', 'hang',
  # 'untrusted' (the upload path only) or 'none'; count: only the next n requests.
  def fault(path, mode, retry_after: nil, count: nil)
    params = { 'path' => path, 'mode' => mode }
    params['retryAfter'] = retry_after.to_s if retry_after
    params['count'] = count.to_s if count
    get('/fault', params)
  end

  def clear(path) = fault(path, 'none')
  def release = get('/release')
  def requests(path) = get('/requests', 'path' => path).to_i

  # The received activities, one hash per file: watch, fileId, sha256, answeredAt.
  def received
    get('/received').each_line.map(&:strip).reject(&:empty?).map { |line| JSON.parse(line) }
  end

  def received_for(watch) = received.select { |entry| entry['watch'] == watch }

  # Waits until the block holds for the record, returning the record; nil after the timeout.
  def wait_for_received(timeout: 30)
    deadline = Process.clock_gettime(Process::CLOCK_MONOTONIC) + timeout
    loop do
      entries = received
      return entries if yield(entries)
      return nil if Process.clock_gettime(Process::CLOCK_MONOTONIC) > deadline

      sleep 0.2
    end
  end

  # Waits until the path saw at least `count` requests; false after the timeout.
  def wait_for_requests(path, count, timeout: 30)
    deadline = Process.clock_gettime(Process::CLOCK_MONOTONIC) + timeout
    until requests(path) >= count
      return false if Process.clock_gettime(Process::CLOCK_MONOTONIC) > deadline

      sleep 0.2
    end
    true
  end
end

$stand_in = nil
if ENV['STANDIN_PROGRAM']
  FileUtils.mkdir_p([FeatureData.app_data, FeatureData.watches, FeatureData.home])
  $stand_in = StandIn.new(program: ENV['STANDIN_PROGRAM'],
                          record_path: File.join(FeatureData.root, 'received.jsonl'),
                          replies_dir: FeatureData.fixture('replies'),
                          pending_polls: 1)
  FeatureData.write_prefs($stand_in.config_url)
  # The terms were accepted in an earlier run (the application starts before the first step),
  # unless the run is a first start.
  FileUtils.touch(File.join(FeatureData.app_data, 'LegalTermsFile1')) unless ENV['FEATURE_FIRST_START']
  FeatureData.install_watches
  FeatureData.install_playlists
  at_exit { $stand_in&.stop }
end

def stand_in
  $stand_in or raise 'no stand-in in this run: STANDIN_PROGRAM is not set'
end
