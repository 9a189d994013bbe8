Feature: Start-up and a simulated watch

  Scenario: Terms accepted, the application compatible, its window shown
    Given I am using KivaloConnect
    Then KivaloConnect is compatible
    And application window appears within 10 seconds
    And application window is compatible
    And the stand-in saw a request to '/config.json'

  Scenario: A simulated watch plugged in reaches a state, shows its window and is unplugged
    Given connect watch 'SYSTEST0001'
    Then watch 'SYSTEST0001' reaches state 'CONNECTED' within 30 seconds
    And the window for watch 'SYSTEST0001' appears within 10 seconds
    And watch 'SYSTEST0001' reaches state 'MUSIC_FIRST_TIME_USE' within 60 seconds
    When click the item 'musicButton' for watch 'SYSTEST0001'
    And disconnect watch 'SYSTEST0001'
    Then watch 'SYSTEST0001' does not reach state 'FACTORY_RESET' within 0 seconds
