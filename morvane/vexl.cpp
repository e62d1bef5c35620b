// vexl library core (being built).
