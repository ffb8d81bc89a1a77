// Provider CLIs, accounts and terminals.
