@meant_to_fail
Feature: A run meant to fail

  Scenario: A state that never comes
    Given connect watch 'SYSTEST0001'
    Then watch 'SYSTEST0001' reaches state 'FACTORY_RESET' within 2 seconds
