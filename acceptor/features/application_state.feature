Feature: The application's own states

  Scenario: The legal check passed earlier counts as reached
    Given I am using KivaloConnect
    Then application window reaches state 'CHECK_LEGAL' within 5 seconds
    And watch 'SYSTEST0001' does not reach state 'CONNECTED' within 0 seconds
