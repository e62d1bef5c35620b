// tessik solver object (being built).
