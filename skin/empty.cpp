// Keeps the GUI library non-empty until the toolkit has sources.
