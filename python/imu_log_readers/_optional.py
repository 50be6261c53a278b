"""The optional dependencies: imported when first used, with an error that names the extra."""

import importlib
from types import ModuleType

# module -> the extra of this package that installs it, and its Debian package.
EXTRAS = {
    "pandas": ("pandas", "python3-pandas"),
    "h5py": ("hdf5", "python3-h5py"),
    "pyarrow": ("parquet", None),
    "pyarrow.parquet": ("parquet", None),
    "tqdm": ("progress", "python3-tqdm"),
    "ray": ("ray", None),
    "matplotlib.figure": ("plot", "python3-matplotlib"),
    "scipy.signal": ("plot", "python3-scipy"),
}


def require(module: str, purpose: str) -> ModuleType:
    """Imports `module`, an optional dependency, for `purpose`.

    Parameters
    ----------
    module : str
        The module's name, one of EXTRAS.
    purpose : str
        What needs it, for the message (``"to_pandas"``, ``"HDF5 export"``).

    Returns
    -------
    module
        The module.

    Raises
    ------
    ImportError
        When it cannot be imported: the message names the extra that installs it (and the
        Debian package, where there is one); ``name`` is the module's name.
    """
    try:
        return importlib.import_module(module)
    except ImportError as error:
        extra, debian = EXTRAS[module]
        where = f" (or Debian's {debian})" if debian else ""
        raise ImportError(
            f"{purpose} needs {module.split('.')[0]}, which is not installed: install the "
            f"'{extra}' extra, pip install 'imu_log_readers[{extra}]'{where}",
            name=module) from error


def available(module: str) -> bool:
    """Whether the optional `module` can be imported.

    Parameters
    ----------
    module : str
        The module's name.

    Returns
    -------
    bool
        True when it imports.
    """
    try:
        importlib.import_module(module)
    except ImportError:
        return False
    return True
