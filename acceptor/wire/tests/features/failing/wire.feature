Feature: A step that fails

  Scenario: The failure text reaches cucumber
    Given I say 'x'
    Then a check fails with 'Last state: CONNECTED'

  Scenario: An empty number group
    Then the number  is positive
