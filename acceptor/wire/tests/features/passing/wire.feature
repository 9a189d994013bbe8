Feature: Steps served over the wire

  Scenario: Arguments reach the step
    Given I say 'hello, wörld'
    Then I have said 'hello, wörld'
    And the number 12 is positive

  Scenario: A second scenario keeps the server's state
    Then I have said 'hello, wörld'
