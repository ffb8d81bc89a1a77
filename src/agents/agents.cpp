// Protocol clients of the agent CLIs.
