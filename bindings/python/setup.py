"""A platform wheel, for scripts/package.sh: with RAVCZIP_WHEEL_PLATFORM set
to a wheel platform tag (manylinux_2_17_x86_64.manylinux2014_x86_64, win_amd64, ...), the wheel
is tagged py3-none-<that tag> and must carry the library in ravczip/, which
the package loads before the system's. The module itself is pure Python and
works with any Python 3, hence py3-none. Unset, this builds the plain
package, without a library, that any platform can use."""

import os

from setuptools import setup
from setuptools.dist import Distribution

LIBRARIES = ("libravczip.so", "ravczip.dll")


class NativeDistribution(Distribution):
    """A distribution with a native part: installed as platform-specific
    files, at the wheel's root, and built into a wheel that is not pure."""

    def has_ext_modules(self):
        return True


def check_carried_library(platform):
    here = os.path.dirname(os.path.abspath(__file__))
    carried = [name for name in LIBRARIES if os.path.isfile(os.path.join(here, "ravczip", name))]
    if len(carried) != 1:
        raise SystemExit("RAVCZIP_WHEEL_PLATFORM=%s: ravczip/ must hold exactly one of %s, not %s"
                         % (platform, ", ".join(LIBRARIES), ", ".join(carried) or "none"))


def platform_options(platform):
    check_carried_library(platform)
    # Only the platform wheel needs the wheel package's command; the plain
    # package still builds where the wheel package is missing.
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        def get_tag(self):
            return "py3", "none", platform

    return {"distclass": NativeDistribution, "cmdclass": {"bdist_wheel": PlatformWheel}}


platform = os.environ.get("RAVCZIP_WHEEL_PLATFORM")
setup(**(platform_options(platform) if platform else {}))
