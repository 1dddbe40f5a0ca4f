"""python3 -m sealflow.plot [RESULTS] [--output DIR]: the figures of a results folder."""
import sys

from .command import main

sys.exit(main())
