"""python -m imu_log_readers: the imu-log command line."""

from ._cli import main

raise SystemExit(main())
