Feature: Error roads of the activity upload
  Each road ends with every activity of the watch on the stand-in or in the pending store,
  never both, and none received twice. The upload requests are counted while the watch is
  still in its upload states, before the usage data of the visit goes on.

  Background:
    Given I am using KivaloConnect
    And KivaloConnect is compatible
    And the requests to '/activity_upload' are counted from here

  Scenario: The upload host answers 503 with Retry-After
    Given the stand-in answers '/activity_upload' with 'unavailable' for 1 request retrying after 3 seconds
    When connect watch 'SYSTEST0061'
    Then the stand-in received every activity of watch 'SYSTEST0061' within 90 seconds
    And no request reached '/activity_upload' within 3 seconds after the first
    And the stand-in saw 4 requests to '/activity_upload' from there
    And watch 'SYSTEST0061' reaches state 'MUSIC_FIRST_TIME_USE' within 60 seconds
    And the watch 'SYSTEST0061' has successfully uploaded 2 Step files
    And the watch 'SYSTEST0061' has failed to upload 0 Step files
    And each activity of watch 'SYSTEST0061' was received exactly once
    And each activity of watch 'SYSTEST0061' is in one place only: the stand-in, the pending store or the watch
    And the pending store holds 0 files of watch 'SYSTEST0061'
    When disconnect watch 'SYSTEST0061'

  Scenario: The connection is closed in the middle of an upload's answer
    Given the stand-in answers '/activity_upload' with 'close' for 1 request
    When connect watch 'SYSTEST0062'
    Then the stand-in received every activity of watch 'SYSTEST0062' within 90 seconds
    And the stand-in saw 3 requests to '/activity_upload' from there
    And watch 'SYSTEST0062' reaches state 'MUSIC_FIRST_TIME_USE' within 60 seconds
    And the watch 'SYSTEST0062' has successfully uploaded 1 Step file
    And the watch 'SYSTEST0062' has failed to upload 0 Step files
    And the watch 'SYSTEST0062' has successfully uploaded 1 Workout file
    And each activity of watch 'SYSTEST0062' was received exactly once
    And each activity of watch 'SYSTEST0062' is in one place only: the stand-in, the pending store or the watch
    And the pending store holds 0 files of watch 'SYSTEST0062'
    When disconnect watch 'SYSTEST0062'

  Scenario: The upload host's certificate is not trusted
    Given the stand-in answers '/activity_upload' with 'untrusted'
    When connect watch 'SYSTEST0063'
    Then the watch 'SYSTEST0063' has error 'E_UPLOAD_STEP_ERROR' within 60 seconds
    And the stand-in saw 0 requests to '/activity_upload' from there
    And the pending store holds 1 file of watch 'SYSTEST0063'
    And watch 'SYSTEST0063' still holds 1 activity
    And each activity of watch 'SYSTEST0063' is in one place only: the stand-in, the pending store or the watch
    When the stand-in answers '/activity_upload' with 'none'
    And disconnect watch 'SYSTEST0063'

  # The watch deletes only after its reads, so the files read before the unplug are still on
  # it too: once uploaded and out of the store, they are known at the next plug by the record
  # of uploaded files, deleted and not sent again.
  Scenario: The watch is unplugged while its files are read
    When connect watch 'SYSTEST0064'
    And watch 'SYSTEST0064' is unplugged once some of its activities were read
    Then the stand-in received every activity read from watch 'SYSTEST0064' before the unplug within 60 seconds
    And the pending store holds 0 files of watch 'SYSTEST0064' within 30 seconds
    And the activities of watch 'SYSTEST0064' not read before the unplug are on the watch only
    And no activity of watch 'SYSTEST0064' was received twice
    When connect watch 'SYSTEST0064'
    Then the stand-in received every activity of watch 'SYSTEST0064' within 90 seconds
    And watch 'SYSTEST0064' reaches state 'MUSIC_FIRST_TIME_USE' within 60 seconds
    And watch 'SYSTEST0064' still holds 0 activities
    And each activity of watch 'SYSTEST0064' was received exactly once
    And each activity of watch 'SYSTEST0064' is in one place only: the stand-in, the pending store or the watch
    And the pending store holds 0 files of watch 'SYSTEST0064'
    When disconnect watch 'SYSTEST0064'
