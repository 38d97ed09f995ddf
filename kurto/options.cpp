// Filled in with the option scanner.
