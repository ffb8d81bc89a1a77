// Toolkit facade used by every panel.
