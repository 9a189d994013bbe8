Feature: A watch used for the first time

  The watch SYSTEST0003 ("Dune Trail") has never been registered: its preferences hold no
  account. It holds one step file.

  Background:
    Given I am using KivaloConnect
    Then KivaloConnect is compatible

  Scenario: The registration page opens, the watch is registered through the service, then syncs
    Given connect watch 'SYSTEST0003'
    Then watch 'SYSTEST0003' reaches state 'REGISTRATION_REQUIRED' within 60 seconds
    And the stand-in saw no requests to '/register_device'
    When click the item 'actionButton' for watch 'SYSTEST0003'
    Then a web page is opened
    # The stand-in registers only the page of a join it started: the captured page's watch and auth.
    When I register the watch 'SYSTEST0003' to user 'runner@example.com' with password 'dune-pass'
    Then the stand-in saw 1 request to '/register_device'
    And watch 'SYSTEST0003' reaches state 'CHARGED' within 90 seconds
    And the watch 'SYSTEST0003' holds the account's tokens
    And the upload counters of watch 'SYSTEST0003' match its fixture
    And the stand-in received every activity of watch 'SYSTEST0003' within 10 seconds
    And each activity of watch 'SYSTEST0003' is on the stand-in or in the pending store, never both
