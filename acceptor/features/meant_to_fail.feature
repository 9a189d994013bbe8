@meant_to_fail
Feature: A run meant to fail

  Scenario: An application state that never comes
    Given I am using KivaloConnect
    Then application window reaches state 'FACTORY_RESET' within 2 seconds
