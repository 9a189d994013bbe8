Feature: A registered watch's whole visit

  The watch SYSTEST0002 ("Pier Loop") is registered: its preferences hold the account's tokens.
  It holds two step files, two workouts, a crash log, a manifest and a file the service will
  ask for; its disk is empty and the computer has the playlist "Harbour".

  Background:
    Given I am using KivaloConnect
    Then KivaloConnect is compatible

  Scenario: Plugged in, synced, its music copied and charged
    Given set the computer playlist folder to 'Music'
    And connect watch 'SYSTEST0002'
    Then watch 'SYSTEST0002' reaches state 'MUSIC_FIRST_TIME_USE' within 120 seconds
    And the upload counters of watch 'SYSTEST0002' match its fixture
    And the stand-in received every activity of watch 'SYSTEST0002' within 10 seconds
    And the stand-in received the file '0x00c20001' of watch 'SYSTEST0002' once
    And the watch 'SYSTEST0002' no longer holds the files it uploaded
    And the watch 'SYSTEST0002' holds the file '0x00c30001' the manifest sent
    And the export folder of 'Pier Loop' holds a GPX file and a link for each workout of watch 'SYSTEST0002'
    And the stand-in saw requests to
      | /config.json       |
      | /user_prefs        |
      | /orvane_software   |
      | /firmware          |
      | /ephemeris         |
      | /activity_upload   |
      | /anon_file_upload/ |
      | /manifest_upload   |
      | /downloads/        |
    When click the item 'actionButton' for watch 'SYSTEST0002'
    Then watch 'SYSTEST0002' reaches state 'CHARGED' within 60 seconds
    When click on the Music button
    Then there are at least 1 playlists shown
    And playlist 'Harbour' is 'OnComputer'
    When I click on playlist 'Harbour'
    Then playlist 'Harbour' reaches 'OnWatch' in 60 seconds
    And the watch playlists match the watch
    And the watch disk of 'SYSTEST0002' holds the playlist 'Harbour' of the computer
    And each activity of watch 'SYSTEST0002' is on the stand-in or in the pending store, never both
    And the pending store holds 0 files of watch 'SYSTEST0002'
