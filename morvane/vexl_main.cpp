// morvane program entry: the whole application lives in vexl_main.
int vexl_main (int argc, char **argv);

int
main (int argc, char **argv)
{
  return vexl_main (argc, argv);
}
