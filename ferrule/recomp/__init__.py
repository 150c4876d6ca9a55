"""The translator behind ferrule_cli.py: MIPS I guest code to C, one guest function to one C function."""
