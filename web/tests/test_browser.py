"""The built calculator page in headless Chromium, against quadrantial-batch.

    QUADRANTIAL_WEB_BUILD=build-web QUADRANTIAL_BATCH=build/quadrantial-batch \\
        python3 -m pytest web/tests

The page is served on 127.0.0.1 and also opened from disk. Every value it shows
must be the text that the batch program writes for the same table and
settings (the hypothesised odds ratio as its --odds-ratio); the shaded tables
of the plot must be the set that the P-value counts, decided here with exact
rationals. Screenshots are saved in
<build>/screenshots/.
"""

import csv
import functools
from fractions import Fraction
import http.server
import io
import math
import os
import random
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from urllib.parse import urlencode

import mpmath
import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QUADRANTIAL_WEB_BUILD", ROOT / "build-web")).resolve()
SITE = BUILD / "site"
SCREENSHOTS = BUILD / "screenshots"
BATCH = Path(os.environ.get("QUADRANTIAL_BATCH", ROOT / "build" / "quadrantial-batch")).resolve()
CHROMIUM = os.environ.get("QUADRANTIAL_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("QUADRANTIAL_CHROMEDRIVER", "/usr/bin/chromedriver")

SHOWN_COLUMNS = ["point", "lower", "upper", "two_tail", "mid_lower", "mid_upper", "mid_two_tail",
                 "odds_ratio", "cond_odds_ratio", "ci_low", "ci_high"]
# What the page shows for the batch program's infinity and NaN.
SHOWN_AS = {"∞": "inf", "undefined": "nan"}

TABLES = [
    (3, 1, 1, 3),                 # mirror ties
    (2, 6, 2, 3),                 # a tie between tables that are not mirror images
    (999, 2000, 1500, 2999),      # two tables share the peak
    (0, 0, 0, 0),
    (0, 5, 0, 7),                 # a column total of 0
    (12, 5, 3, 14),
    (1000, 0, 0, 1000),           # P-values below the smallest double
    (600000, 400000, 500000, 700000),  # near ties of a large family
    (300000000, 0, 0, 300000000),      # P near 1e-180617993
    (300000000, 1, 2, 300000000),
    (2000000000, 1000000000, 5, 7),
]
SETTINGS = [  # digits, level, alternative
    (6, "0.95", "two_sided"),
    (17, "0.99", "less"),
    (2, "0.5", "greater"),
]


# --- the programs around the page -----------------------------------------------

def batch_rows(tables, columns, digits=6, level="0.95", alternative="two_sided", odds_ratio="1"):
    """quadrantial-batch's result fields for each table."""
    text = "".join("\t".join(map(str, t)) + "\n" for t in tables)
    run = subprocess.run(
        [str(BATCH), "-d", "\\t", "-r", ",".join(columns), "--digits", str(digits),
         "--level", level, "--alternative", alternative, "--odds-ratio", odds_ratio],
        input=text, capture_output=True, text=True, check=False)
    assert run.returncode in (0, 1), run.stderr
    return [line.split("\t")[4:] for line in run.stdout.splitlines()]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture(scope="session")
def server():
    assert (SITE / "index.html").is_file(), f"build the page first: web/build.sh {BUILD}"
    handler = functools.partial(QuietHandler, directory=str(SITE))
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{httpd.server_address[1]}/index.html"
    httpd.shutdown()


@pytest.fixture(scope="session")
def downloads():
    with tempfile.TemporaryDirectory() as folder:
        yield Path(folder)


@pytest.fixture(scope="session")
def driver(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="quadrantial-chromium-")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}", "--window-size=1200,1500"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    browser.execute_cdp_cmd("Page.setDownloadBehavior",
                            {"behavior": "allow", "downloadPath": str(downloads)})
    yield browser
    browser.quit()


FILE_URL = SITE.joinpath("index.html").as_uri()


def open_page(driver, base, **state):
    driver.get(base + ("?" + urlencode(state) if state else ""))
    WebDriverWait(driver, 60).until(
        lambda d: d.execute_script("return document.body.dataset.ready") == "true")


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def shown_values(driver):
    values = {}
    for name in SHOWN_COLUMNS:
        text = text_of(driver, name)
        values[name] = SHOWN_AS.get(text, text)
    return values


def type_into(driver, element_id, text):
    field = driver.find_element(By.ID, element_id)
    field.clear()
    field.send_keys(text)


# --- exact oracles ----------------------------------------------------------------

def family(a, b, c, d):
    r1, c1, n = a + b, a + c, a + b + c + d
    return r1, c1, n, range(a - min(a, d), a + min(b, c) + 1)


def weight(r1, c1, n, i, psi0=Fraction(1)):
    """P_psi0(i) times C(n, c1) and the normalising sum: an exact rational."""
    return math.comb(r1, i) * math.comb(n - r1, c1 - i) * psi0 ** i


def order(r1, c1, n, i, j, psi0=1.0):
    """The sign of P_psi0(i) - P_psi0(j), from log-gamma functions at rising
    precision (for families too large for exact integers)."""
    for digits in (60, 300, 1500):
        with mpmath.workdps(digits):
            log_psi0 = mpmath.log(mpmath.mpf(psi0))

            def log_weight(k):
                return k * log_psi0 - (
                    mpmath.loggamma(k + 1) + mpmath.loggamma(r1 - k + 1) +
                    mpmath.loggamma(c1 - k + 1) + mpmath.loggamma(n - r1 - c1 + k + 1))
            difference = log_weight(i) - log_weight(j)
            if abs(difference) > mpmath.mpf(10) ** (20 - digits):
                return 1 if difference > 0 else -1
    return 0


def intervals(cells):
    runs = []
    for cell in cells:
        if runs and runs[-1][1] == cell - 1:
            runs[-1][1] = cell
        else:
            runs.append([cell, cell])
    return runs


def counted_exactly(table, alternative, odds_ratio="1"):
    """The tables the P-value counts, the odds ratio taken as the exact value
    of the double that its text reads as."""
    a = table[0]
    r1, c1, n, support = family(*table)
    if alternative == "less":
        return [[support[0], a]]
    if alternative == "greater":
        return [[a, support[-1]]]
    psi0 = Fraction(float(odds_ratio))
    observed = weight(r1, c1, n, a, psi0)
    return intervals([i for i in support if weight(r1, c1, n, i, psi0) <= observed])


def plot_counted(driver):
    return driver.execute_script(
        "return JSON.parse(document.querySelector('#plot svg').dataset.counted)")


# --- one table ----------------------------------------------------------------------

@pytest.mark.parametrize("digits,level,alternative", SETTINGS)
def test_values_are_the_batch_programs(driver, server, digits, level, alternative):
    expected = batch_rows(TABLES, SHOWN_COLUMNS, digits, level, alternative)
    for table, row in zip(TABLES, expected):
        state = dict(zip("abcd", table), digits=digits, level=level, alternative=alternative)
        open_page(driver, server, **state)
        assert shown_values(driver) == dict(zip(SHOWN_COLUMNS, row)), table


def test_typed_table_opened_from_disk(driver):
    open_page(driver, FILE_URL)
    expected = batch_rows(TABLES, SHOWN_COLUMNS)
    for table, row in zip(TABLES, expected):
        for name, count in zip("abcd", table):
            type_into(driver, "count-" + name, str(count))
        assert shown_values(driver) == dict(zip(SHOWN_COLUMNS, row)), table
        totals = [table[0] + table[1], table[2] + table[3], table[0] + table[2],
                  table[1] + table[3], sum(table)]
        shown = [text_of(driver, i) for i in
                 ["row-1-total", "row-2-total", "column-1-total", "column-2-total", "grand-total"]]
        assert shown == [str(t) for t in totals]
    two_tail = text_of(driver, "two_tail")
    assert text_of(driver, "sentence") == (
        "Of the tables with these margins, those no more probable than the observed one have "
        f"total probability {two_tail}.")


def test_link_reproduces_the_state(driver, server):
    open_page(driver, server)
    for name, count in zip("abcd", (7, 2, 1, 9)):
        type_into(driver, "count-" + name, str(count))
    type_into(driver, "level", "0.9")
    type_into(driver, "null-odds-ratio", "3.5")
    driver.find_element(By.CSS_SELECTOR, "#alternative option[value='greater']").click()
    driver.find_element(By.CSS_SELECTOR, "#digits option[value='12']").click()
    before = shown_values(driver)
    link = driver.find_element(By.ID, "permalink").get_attribute("href")
    driver.get(link)
    WebDriverWait(driver, 60).until(
        lambda d: d.execute_script("return document.body.dataset.ready") == "true")
    assert shown_values(driver) == before
    assert dict(zip(SHOWN_COLUMNS, batch_rows([(7, 2, 1, 9)], SHOWN_COLUMNS, 12, "0.9",
                                              "greater", "3.5")[0])) == before


@pytest.mark.parametrize("spelling,chosen", [("two.sided", "two_sided"), ("two-sided", "two_sided"),
                                             ("greater", "greater"), ("Greater", "two_sided")])
def test_link_reads_the_alternative_as_the_engine_does(driver, server, spelling, chosen):
    open_page(driver, server, a=7, b=2, c=1, d=9, alternative=spelling)
    assert driver.find_element(By.ID, "alternative").get_attribute("value") == chosen
    p_value = batch_rows([(7, 2, 1, 9)], ["p_value"], alternative=chosen)[0][0]
    assert text_of(driver, "sentence").endswith(f"total probability {p_value}.")


@pytest.mark.parametrize("alternative", ["two_sided", "less", "greater"])
def test_shaded_tables_are_those_counted(driver, server, alternative):
    small = [t for t in TABLES if sum(t) <= 10000]
    for table in small:
        open_page(driver, server, **dict(zip("abcd", table)), alternative=alternative)
        expected = counted_exactly(table, alternative)
        assert plot_counted(driver) == expected, table
        bars = driver.find_elements(By.CSS_SELECTOR, "#plot rect.bar")
        for bar in bars:
            cell = int(bar.get_attribute("data-cell"))
            shaded = "counted" in bar.get_attribute("class").split()
            assert shaded == any(lo <= cell <= hi for lo, hi in expected), (table, cell)


@pytest.mark.parametrize("table", [(600000, 400000, 500000, 700000), (4000, 600, 300, 2900),
                                   (2000000000, 1000000000, 5, 7),
                                   (2147483647, 2147483647, 2147483647, 2147483640)])
def test_shaded_edges_of_large_families(driver, server, table):
    """Each edge of the counted set: the table inside no more probable than
    the observed one, its neighbour outside more probable."""
    open_page(driver, server, **dict(zip("abcd", table)), scale="log")
    counted = plot_counted(driver)
    r1, c1, n, support = family(*table)
    assert counted[0][0] == support[0] or counted[-1][1] == support[-1]
    for lo, hi in counted:
        for inside, outside in [(lo, lo - 1), (hi, hi + 1)]:
            if outside in support:
                assert order(r1, c1, n, inside, table[0]) <= 0, (table, inside)
                assert order(r1, c1, n, outside, table[0]) > 0, (table, outside)


@pytest.mark.parametrize("text,message", [
    ("-1", "Count a is negative: '-1'."),
    ("1.5", "Count a is not a non-negative integer: '1.5'."),
    ("2147483648", "Count a exceeds 2147483647: '2147483648'."),
    ("99999999999999999999", "Count a exceeds 2147483647: '99999999999999999999'."),
    ("", "Count a is empty."),
    ("1e3", "Count a is not a non-negative integer: '1e3'."),
])
def test_bad_counts_are_named_and_show_no_number(driver, server, text, message):
    open_page(driver, server, a=5, b=2, c=1, d=4)
    type_into(driver, "count-a", text)
    assert text_of(driver, "count-errors") == message
    assert driver.find_element(By.ID, "count-a").get_attribute("aria-invalid") == "true"
    assert all(text_of(driver, name) == "" for name in SHOWN_COLUMNS)
    assert text_of(driver, "grand-total") == "–"
    assert driver.find_elements(By.CSS_SELECTOR, "#plot svg") == []


# Counts, sums and ratio factors past 2^31 and 2^32, and probabilities far
# below 2^-(2^30): beyond a 32-bit long and MPFR's exponents with one.
HUGE_TABLES = [
    (2147483647, 2147483647, 2147483647, 2147483647),
    (2000000000, 0, 0, 2000000000),
    (2147483647, 1, 1, 2147483645),
    (0, 2147483647, 2147483647, 0),
    (2147483647, 2147483646, 5, 7),
]


@pytest.mark.parametrize("digits,level,alternative", SETTINGS[:2])
def test_huge_tables_give_the_batch_values(driver, server, digits, level, alternative):
    expected = batch_rows(HUGE_TABLES, SHOWN_COLUMNS, digits, level, alternative)
    for table, row in zip(HUGE_TABLES, expected):
        state = dict(zip("abcd", table), digits=digits, level=level, alternative=alternative)
        open_page(driver, server, **state)
        assert text_of(driver, "count-errors") == "", table
        assert shown_values(driver) == dict(zip(SHOWN_COLUMNS, row)), table
        assert text_of(driver, "grand-total") == str(sum(table))


def test_bad_level_is_named_and_the_largest_count_accepted(driver, server):
    open_page(driver, server, a=5, b=2, c=1, d=4)
    type_into(driver, "level", "1")
    assert text_of(driver, "count-errors") == (
        "The confidence level must lie strictly between 0 and 1: '1'.")
    assert text_of(driver, "ci_low") == ""
    type_into(driver, "level", "0.95")
    type_into(driver, "count-a", "2147483647")
    assert text_of(driver, "count-errors") == ""
    assert text_of(driver, "two_tail") == batch_rows([(2147483647, 2, 1, 4)], ["two_tail"])[0][0]


def test_keyboard_moves_through_the_form(driver, server):
    open_page(driver, server)
    driver.find_element(By.ID, "count-a").click()
    order = []
    for _ in range(6):
        order.append(driver.switch_to.active_element.get_attribute("id"))
        driver.switch_to.active_element.send_keys("\t")
    assert order == ["count-a", "count-b", "count-c", "count-d", "alternative", "level"]
    labels = driver.execute_script(
        "return Array.from(document.querySelectorAll('input:not([hidden]), select, textarea'))"
        ".filter(e => e.type !== 'radio' && e.type !== 'checkbox' && e.labels.length === 0)"
        ".map(e => e.id)")
    assert labels == []


# --- a hypothesised odds ratio ------------------------------------------------------

PSI0_TABLES = [
    (3, 1, 1, 3),
    (2, 3, 3, 2),                 # under 2, tied with the table of first cell 4
    (1, 3, 5, 3),                 # under 2, tied with the table of first cell 4
    (0, 5, 0, 7),                 # a column total of 0
    (12, 5, 3, 14),
    (40, 2, 3, 60),
    (1000, 0, 0, 1000),           # P-values below the smallest double
    (600000, 400000, 500000, 700000),
    (2000000000, 1000000000, 5, 7),
]
PSI0_SETTINGS = [  # odds ratio, digits, alternative
    ("2", 6, "two_sided"),
    ("0.25", 17, "two_sided"),
    ("1e-3", 6, "less"),
    ("7.5", 9, "greater"),
]


@pytest.mark.parametrize("odds_ratio,digits,alternative", PSI0_SETTINGS)
def test_values_under_an_odds_ratio_are_the_batch_programs(driver, server, odds_ratio, digits,
                                                           alternative):
    expected = batch_rows(PSI0_TABLES, SHOWN_COLUMNS, digits, "0.95", alternative, odds_ratio)
    for table, row in zip(PSI0_TABLES, expected):
        open_page(driver, server, **dict(zip("abcd", table)), digits=digits,
                  alternative=alternative, odds_ratio=odds_ratio)
        assert shown_values(driver) == dict(zip(SHOWN_COLUMNS, row)), table


def test_typed_odds_ratio_changes_values_sentence_and_link(driver, server):
    open_page(driver, server, a=12, b=5, c=3, d=14)
    central = shown_values(driver)
    type_into(driver, "null-odds-ratio", "4")
    row = batch_rows([(12, 5, 3, 14)], SHOWN_COLUMNS, odds_ratio="4")[0]
    assert shown_values(driver) == dict(zip(SHOWN_COLUMNS, row))
    assert shown_values(driver)["two_tail"] != central["two_tail"]
    assert text_of(driver, "sentence") == (
        "Under the hypothesised odds ratio 4, of the tables with these margins, those no more "
        f"probable than the observed one have total probability {row[3]}.")
    assert "odds_ratio=4" in driver.find_element(By.ID, "permalink").get_attribute("href")
    assert driver.find_element(By.CSS_SELECTOR, "#alternative option[value='less']").text == (
        "less (odds ratio < 4)")
    type_into(driver, "null-odds-ratio", "1.0")
    assert shown_values(driver) == central
    assert text_of(driver, "sentence").startswith("Of the tables with these margins")


@pytest.mark.parametrize("odds_ratio", ["2", "0.5", "3", "0.333333333333", "1e-3"])
def test_shaded_tables_under_an_odds_ratio_are_those_counted(driver, server, odds_ratio):
    small = [t for t in PSI0_TABLES if sum(t) <= 300] + [(1, 2, 2, 1), (3, 2, 2, 3), (0, 4, 6, 2)]
    for table in small:
        open_page(driver, server, **dict(zip("abcd", table)), odds_ratio=odds_ratio)
        expected = counted_exactly(table, "two_sided", odds_ratio)
        assert plot_counted(driver) == expected, table
        for bar in driver.find_elements(By.CSS_SELECTOR, "#plot rect.bar"):
            cell = int(bar.get_attribute("data-cell"))
            shaded = "counted" in bar.get_attribute("class").split()
            assert shaded == any(lo <= cell <= hi for lo, hi in expected), (table, cell)


@pytest.mark.parametrize("table,odds_ratio", [
    ((600000, 400000, 500000, 700000), "1.3"),
    ((4000, 600, 300, 2900), "0.05"),
    ((2000000000, 1000000000, 5, 7), "2.5"),
])
def test_shaded_edges_under_an_odds_ratio(driver, server, table, odds_ratio):
    """As for the central distribution: each edge of the counted set lies
    between a table no more probable than the observed one and a more
    probable neighbour, under the noncentral distribution; the plot's peak
    lies outside."""
    open_page(driver, server, **dict(zip("abcd", table)), scale="log", odds_ratio=odds_ratio)
    counted = plot_counted(driver)
    r1, c1, n, support = family(*table)
    psi0 = float(odds_ratio)
    assert counted[0][0] == support[0] or counted[-1][1] == support[-1]
    for lo, hi in counted:
        for inside, outside in [(lo, lo - 1), (hi, hi + 1)]:
            if outside in support:
                assert order(r1, c1, n, inside, table[0], psi0) <= 0, (table, inside)
                assert order(r1, c1, n, outside, table[0], psi0) > 0, (table, outside)


def test_probability_under_an_odds_ratio_far_below_mpfr_exponents_is_computed(driver, server):
    """An odds ratio far from 1 takes the observed table's probability far
    below its central one, past the exponents that MPFR has where a long has
    32 bits: P_psi0 near 1e-308000000 and 1e-616000000 are both written as the
    batch program writes them, in both views."""
    tables = [(1000000, 0, 0, 1000000), (2000000, 0, 0, 2000000)]
    rows = batch_rows(tables, SHOWN_COLUMNS, odds_ratio="1e-308")
    for table, row in zip(tables, rows):
        open_page(driver, server, a=table[0], b=table[1], c=table[2], d=table[3],
                  odds_ratio="1e-308")
        assert shown_values(driver) == dict(zip(SHOWN_COLUMNS, row))
    driver.find_element(By.ID, "has-header").click()
    type_into(driver, "records-text", "2000000,0,0,2000000\n1000000,0,0,1000000")
    assert run_records(driver).startswith("2 rows, 0 bad")
    assert driver.find_elements(By.CSS_SELECTOR, "#records-problems li") == []


@pytest.mark.parametrize("text", ["0", "-2", "", "inf", "nan", "abc", "2x", "1e400", "0x10", "+2"])
def test_bad_odds_ratio_is_named_and_shows_no_number(driver, server, text):
    open_page(driver, server, a=5, b=2, c=1, d=4)
    type_into(driver, "null-odds-ratio", text)
    assert text_of(driver, "count-errors") == (
        "The hypothesised odds ratio must be a positive finite number, such as 2 or 0.25: "
        f"'{text}'.")
    assert driver.find_element(By.ID, "null-odds-ratio").get_attribute("aria-invalid") == "true"
    assert all(text_of(driver, name) == "" for name in SHOWN_COLUMNS)
    assert driver.find_elements(By.CSS_SELECTOR, "#plot svg") == []
    type_into(driver, "level", "2")
    assert text_of(driver, "count-errors").splitlines() == [
        "The confidence level must lie strictly between 0 and 1: '2'.",
        "The hypothesised odds ratio must be a positive finite number, such as 2 or 0.25: "
        f"'{text}'."]
    type_into(driver, "records-text", "a,b,c,d\n1,2,3,4")
    assert run_records(driver).startswith("The confidence level must lie")


# --- many tables ----------------------------------------------------------------------

def run_records(driver, timeout=600):
    driver.find_element(By.ID, "run-records").click()
    WebDriverWait(driver, timeout, poll_frequency=0.2).until(
        lambda d: d.find_element(By.ID, "run-records").is_enabled())
    return text_of(driver, "records-status")


def downloaded(driver, downloads):
    for old in downloads.iterdir():
        old.unlink()
    driver.find_element(By.ID, "records-download").click()
    name = driver.find_element(By.ID, "records-download").get_attribute("download")
    path = downloads / name
    WebDriverWait(driver, 60).until(lambda d: path.is_file() and path.stat().st_size > 0
                                    and not list(downloads.glob("*.crdownload")))
    return path.read_text(encoding="utf-8")


PASTED = (
    'id,"label, with comma",B,A count,c,d\n'
    '1,"plain",1,3,1,3\n'
    '2,"quote ""inside""",2,10,3,15\n'
    '3,"two\nlines",0,1000,0,1000\n'
    '4,bad,1,-1,1,1\n'
    '\n'
    '5,"also bad",1,2,x,1\r\n'
    '6,large,1000000000,1000000000,1000000000,1000000000\n'
    '7,largest,2147483647,2147483647,2147483647,2147483647'
)


def test_pasted_csv_gives_the_batch_values_in_its_download(driver, server, downloads):
    open_page(driver, server)
    driver.execute_script("document.getElementById('records-text').value = arguments[0];", PASTED)
    type_into(driver, "column-a", "a count")   # by name, in any case
    type_into(driver, "column-b", "3")         # by number
    driver.find_element(By.CSS_SELECTOR, "#result-columns input[value='mid_two_tail']").click()
    status = run_records(driver)
    assert status.startswith("7 rows, 2 bad")
    problems = [li.text for li in driver.find_elements(By.CSS_SELECTOR, "#records-problems li")]
    assert problems == ["row 4: a (\"A count\") is negative: '-1'",
                        "row 5: c (\"c\") is not a non-negative integer: 'x'"]
    rows = list(csv.reader(io.StringIO(downloaded(driver, downloads))))
    columns = ["point", "lower", "upper", "two_tail", "mid_two_tail"]
    assert rows[0] == ["id", "label, with comma", "B", "A count", "c", "d"] + columns
    originals = list(csv.reader(io.StringIO(PASTED.replace("\r\n", "\n"))))[1:]
    originals = [r for r in originals if r]
    assert [r[:6] for r in rows[1:]] == originals
    tables = [(r[3], r[2], r[4], r[5]) for r in originals]
    expected = batch_rows(tables, columns)
    assert [r[6:] for r in rows[1:]] == expected


def test_pasted_csv_under_an_odds_ratio(driver, server, downloads):
    open_page(driver, server, odds_ratio="0.4", alternative="less")
    text = "a,b,c,d\n3,1,1,3\n10,2,3,15\n0,1000,1000,0\n5,x,1,1\n"
    driver.execute_script("document.getElementById('records-text').value = arguments[0];", text)
    for name in ["mid_two_tail", "p_value"]:
        driver.find_element(By.CSS_SELECTOR, f"#result-columns input[value='{name}']").click()
    assert run_records(driver).startswith("4 rows, 1 bad")
    rows = list(csv.reader(io.StringIO(downloaded(driver, downloads))))
    columns = ["point", "lower", "upper", "two_tail", "mid_two_tail", "p_value"]
    assert rows[0] == ["a", "b", "c", "d"] + columns
    tables = [r[:4] for r in rows[1:]]
    assert [r[4:] for r in rows[1:]] == batch_rows(tables, columns, alternative="less",
                                                    odds_ratio="0.4")


def test_hundred_thousand_rows_with_the_page_responsive(driver, server, downloads, tmp_path):
    generator = random.Random(21)
    lines = ["a\tb\tc\td"]
    for _ in range(100000):
        scale = generator.choice([10, 1000, 100000])
        lines.append("\t".join(str(generator.randrange(scale)) for _ in range(4)))
    source = tmp_path / "tables.tsv"
    source.write_text("\n".join(lines) + "\n")
    open_page(driver, server, a=3, b=1, c=1, d=3)
    driver.find_element(By.ID, "records-file").send_keys(str(source))
    driver.find_element(By.ID, "run-records").click()
    # The page answers while the worker runs: a typed table is computed at once.
    type_into(driver, "count-a", "12")
    assert text_of(driver, "two_tail") == batch_rows([(12, 1, 1, 3)], ["two_tail"])[0][0]
    assert not driver.find_element(By.ID, "run-records").is_enabled(), "finished too soon to tell"
    WebDriverWait(driver, 600, poll_frequency=0.5).until(
        lambda d: d.find_element(By.ID, "run-records").is_enabled())
    assert text_of(driver, "records-status").startswith("100,000 rows, 0 bad")
    output = downloaded(driver, downloads).splitlines()
    expected = batch_rows([line.split("\t") for line in lines[1:]],
                          ["point", "lower", "upper", "two_tail"])
    assert output[0] == "a\tb\tc\td\tpoint\tlower\tupper\ttwo_tail"
    assert [line.split("\t")[4:] for line in output[1:]] == expected


# --- offline, and the pictures --------------------------------------------------------

def test_the_page_needs_no_network(driver, server):
    open_page(driver, server, a=3, b=1, c=1, d=3)
    fetched = driver.execute_script(
        "return performance.getEntriesByType('resource').map(e => e.name)")
    origin = server.rsplit("/", 1)[0] + "/"
    assert all(name.startswith((origin, "blob:", "data:")) for name in fetched), fetched
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    try:
        open_page(driver, FILE_URL, a=1000, b=0, c=0, d=1000)
        assert text_of(driver, "two_tail") == "9.7649e-601"
        driver.find_element(By.ID, "has-header").click()
        type_into(driver, "records-text", "1,2,3,4")
        assert run_records(driver).startswith("1 row, 0 bad")
    finally:
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})


def test_screenshots(driver, server):
    SCREENSHOTS.mkdir(exist_ok=True)
    open_page(driver, server, a=12, b=5, c=3, d=14)
    driver.save_screenshot(str(SCREENSHOTS / "one-table.png"))
    open_page(driver, server, a=12, b=5, c=3, d=14, odds_ratio=4)
    driver.save_screenshot(str(SCREENSHOTS / "one-table-odds-ratio.png"))
    open_page(driver, server, a=1200, b=800000, c=1500, d=900000)
    driver.find_element(By.ID, "plot-figure").screenshot(str(SCREENSHOTS / "large-n-plot.png"))
    open_page(driver, server, a=1200, b=800000, c=1500, d=900000, scale="log")
    driver.find_element(By.ID, "plot-figure").screenshot(str(SCREENSHOTS / "large-n-plot-log.png"))
    assert (SCREENSHOTS / "large-n-plot-log.png").stat().st_size > 0
