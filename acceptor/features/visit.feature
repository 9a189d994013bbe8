Feature: A registered watch's whole visit

  The watch SYSTEST0002 ("Pier Loop") is registered: its preferences hold the account's tokens.
  It holds two step files, two workouts, a crash log, a manifest and a file the service will
  ask for; its disk is empty and the computer has the playlist "Harbour".

  No watch has both golf and music: the golf road is the visit of a second watch, SYSTEST0022
  ("Links Walk"), a registered golf watch whose last global update of its golf maps was cut
  short. It still holds the fix-maps marker, beside its course summary, its recent courses, an
  old course, a scorecard the course service asks for, and a step file.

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
    # Nothing went wrong on this road, its first look at the empty disk and the copy included.
    And the log holds no Error lines

  Scenario: A golf watch's maps fixed, its course index repaired, its new courses written and the watch charged
    When connect watch 'SYSTEST0022'
    Then the watch 'SYSTEST0022' has error 'E_FIX_MAPS' within 60 seconds
    And the stand-in saw no requests to '/golf_course_index'
    And the stand-in received every activity of watch 'SYSTEST0022' within 10 seconds
    When click the item 'actionButton' for watch 'SYSTEST0022'
    Then watch 'SYSTEST0022' reaches state 'WATCH_UPDATING' within 10 seconds
    And watch 'SYSTEST0022' reaches state 'GOLF_GLOBAL_UPDATE' within 20 seconds
    And watch 'SYSTEST0022' reaches state 'WAIT_ON_REBOOT' within 20 seconds
    And the stand-in saw 1 request to '/downloads/0x000000f0'
    And the first golf course exchange sent the course summary of watch 'SYSTEST0022' for a global update
    # The course service is down when the rebooted watch syncs: its course index is repaired.
    Given the stand-in answers '/golf_course_index' with 'unavailable'
    Then the watch 'SYSTEST0022' comes to the error 'E_FIX_COURSE_INDEX' within 60 seconds
    And the watch 'SYSTEST0022' installed the firmware package it was sent
    When the stand-in answers '/golf_course_index' with 'none'
    And click the item 'actionButton' for watch 'SYSTEST0022'
    Then watch 'SYSTEST0022' reaches state 'CHARGED' within 60 seconds
    And the golf course exchanges in between sent the course summary the golf service wrote, for an update
    And the last golf course exchange sent a course index made for watch 'SYSTEST0022' for an update
    And the watch 'SYSTEST0022' holds the course files the golf service sent
    And the watch 'SYSTEST0022' still holds its file '0x00b00004' as its fixture had it
    And the watch 'SYSTEST0022' no longer holds its files
      | 0x00b00101 | 0x00f21111 |
    And the stand-in received the file '0x00940001' of watch 'SYSTEST0022' once
    And the upload counters of watch 'SYSTEST0022' match its fixture
    And the watch 'SYSTEST0022' no longer holds the files it uploaded
    And each activity of watch 'SYSTEST0022' is on the stand-in or in the pending store, never both
    And the pending store holds 0 files of watch 'SYSTEST0022'
