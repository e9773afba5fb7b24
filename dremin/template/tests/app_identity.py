"""The app's name, as the shell tells it to the page and to WebKitWebDriver."""
NAME = "@NAME_STRING@"
