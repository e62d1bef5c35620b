// morvane application (being built).
