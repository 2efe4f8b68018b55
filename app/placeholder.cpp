// filled by the main window
