"""Measures the many-tables view in headless Chromium: the time to finish
100,000 and 1,000,000 rows, and the longest pause of the page's own thread
meanwhile (a timer that should fire every 50 ms). Prints; asserts nothing.

    /usr/bin/python3 web/tests/measure_many_tables.py [build folder]
"""

import random
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import test_browser as page  # noqa: E402

PROBE = """
window.longestPause = 0;
let last = performance.now();
window.pauseProbe = setInterval(() => {
  const now = performance.now();
  window.longestPause = Math.max(window.longestPause, now - last - 50);
  last = now;
}, 50);
"""


def main():
    if len(sys.argv) > 1:
        page.SITE = Path(sys.argv[1]).resolve() / "site"
    with tempfile.TemporaryDirectory() as folder:
        downloads = Path(folder)
        driver = next(page.driver.__wrapped__(downloads))
        url = page.SITE.joinpath("index.html").as_uri()
        generator = random.Random(7)
        for rows in (100000, 1000000):
            source = downloads / f"tables-{rows}.csv"
            with source.open("w") as out:
                out.write("a,b,c,d\n")
                for _ in range(rows):
                    scale = generator.choice([10, 1000, 100000])
                    out.write(",".join(str(generator.randrange(scale)) for _ in range(4)) + "\n")
            page.open_page(driver, url)
            driver.find_element(page.By.ID, "records-file").send_keys(str(source))
            driver.execute_script(PROBE)
            started = time.monotonic()
            status = page.run_records(driver, timeout=3600)
            seconds = time.monotonic() - started
            pause = driver.execute_script("clearInterval(window.pauseProbe); return window.longestPause")
            print(f"{rows} rows: {seconds:.1f} s ({status}); longest pause of the page {pause:.0f} ms")
        driver.quit()


if __name__ == "__main__":
    main()
