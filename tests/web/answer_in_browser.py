#!/usr/bin/python3
"""Answers questionnaires through their share links in a real browser (headless Chromium
driven by Selenium), as respondents on their phones do.

Usage: answer_in_browser.py SCENARIO.json RESULT.json

SCENARIO holds {"base": "http://127.0.0.1:PORT", "links": {"english": CODE, "arabic": CODE,
"closed": CODE, "located": CODE}, "screenshots": FOLDER}; "located" is a questionnaire that
asks for the position. RESULT gets what each step saw; the exit status is 0
when every step saw what a respondent should, else 1 (the failures are printed).
"""
import json
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

THANKS = "Thank you. Your answers have been received."
CLOSED = "This questionnaire is no longer taking answers."


def browser(javascript=True, storage=True):
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=412,915",
                "--disable-gpu", "--no-first-run", "--lang=en"):
        options.add_argument(arg)
    prefs = {}
    if not javascript:
        prefs["profile.managed_default_content_settings.javascript"] = 2
    if not storage:  # site data blocked: localStorage throws
        prefs["profile.default_content_setting_values.cookies"] = 2
    if prefs:
        options.add_experimental_option("prefs", prefs)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def page_text(driver):
    """The page's text; "" while a form post is replacing the page."""
    try:
        return driver.find_element(By.TAG_NAME, "body").text
    except WebDriverException:
        return ""


def wait_for_text(driver, text, seconds=20):
    try:
        WebDriverWait(driver, seconds).until(lambda d: text in page_text(d))
        return True
    except TimeoutException:
        return False


def answer_every_type(driver):
    """Chooses the second option of the radio question, two boxes, and types an open answer."""
    form = driver.find_element(By.ID, "answers")
    fieldsets = form.find_elements(By.TAG_NAME, "fieldset")
    fieldsets[0].find_elements(By.CSS_SELECTOR, "input[type=radio]")[1].click()
    boxes = fieldsets[1].find_elements(By.CSS_SELECTOR, "input[type=checkbox]")
    boxes[2].click()
    boxes[0].click()
    # The label names the text field, as a screen reader reads it.
    area = fieldsets[2].find_element(By.TAG_NAME, "textarea")
    label = fieldsets[2].find_element(By.CSS_SELECTOR, "label[for='%s']" % area.get_attribute("id"))
    area.send_keys("Clean water every day")
    return label.text


def main():
    scenario = json.load(open(sys.argv[1]))
    base, links = scenario["base"], scenario["links"]
    result, failures = {}, []

    def check(name, ok, seen=None):
        result[name] = {"ok": bool(ok), "seen": seen}
        if not ok:
            failures.append("%s: %r" % (name, seen))

    driver = browser()
    try:
        # Every question type, sent, the thank-you read.
        driver.get(base + "/q/" + links["english"])
        check("page is the questionnaire", driver.title == "Water survey", driver.title)
        label = answer_every_type(driver)
        check("open question labelled", label == "Your answer", label)
        driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        check("thank-you after sending", wait_for_text(driver, THANKS), page_text(driver))

        # Offline while sending: the answers wait in the browser and go once online again.
        driver.get(base + "/q/" + links["english"])
        answer_every_type(driver)
        driver.set_network_conditions(offline=True, latency=5, download_throughput=64 * 1024,
                                      upload_throughput=64 * 1024)
        driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        waiting = wait_for_text(driver, "No connection", 15)
        check("told the answers wait", waiting, driver.find_element(By.ID, "status").text)
        outbox = driver.execute_script("return window.localStorage.getItem('tolvane-outbox')")
        check("answers kept in the browser", outbox and "Clean+water" in outbox, outbox)
        time.sleep(1)
        driver.set_network_conditions(offline=False, latency=5, download_throughput=64 * 1024,
                                      upload_throughput=64 * 1024)
        check("sent once online", wait_for_text(driver, THANKS, 30), page_text(driver))
        # A reload afterwards sends nothing again.
        driver.get(base + "/q/" + links["english"])
        time.sleep(1)
        outbox = driver.execute_script("return window.localStorage.getItem('tolvane-outbox')")
        check("nothing left to send", outbox == "[]", outbox)

        # Forged answers: an option the question does not offer, a text over the limit.
        driver.get(base + "/q/" + links["english"])
        radio = driver.find_elements(By.CSS_SELECTOR, "input[type=radio]")[0]
        driver.execute_script("arguments[0].value = 'Bottled'; arguments[0].checked = true;", radio)
        driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        check("forged option refused", wait_for_text(driver, "Question 1: choose one of the options shown."),
              driver.find_element(By.ID, "status").text)
        driver.get(base + "/q/" + links["english"])
        area = driver.find_element(By.TAG_NAME, "textarea")
        driver.execute_script("arguments[0].value = 'x'.repeat(6000);", area)
        driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        check("oversized text refused", wait_for_text(driver, "longer than 5000 characters"),
              driver.find_element(By.ID, "status").text)
        driver.execute_script("window.localStorage.clear()")

        # Right to left, with a screenshot kept for people to look at.
        driver.get(base + "/q/" + links["arabic"])
        direction = driver.find_element(By.TAG_NAME, "html").get_attribute("dir")
        check("Arabic reads right to left", direction == "rtl", direction)
        legend = driver.find_element(By.TAG_NAME, "legend")
        main = driver.find_element(By.TAG_NAME, "main")
        right_aligned = legend.location["x"] + legend.size["width"] > main.location["x"] + main.size["width"] * 0.6
        check("Arabic legends start on the right", right_aligned, legend.location)
        shot = scenario["screenshots"] + "/web_form_arabic.png"
        driver.save_screenshot(shot)
        result["screenshot"] = shot

        # A closed link.
        driver.get(base + "/q/" + links["closed"])
        check("closed link says so", wait_for_text(driver, CLOSED, 5), page_text(driver))
    finally:
        driver.quit()

    # A questionnaire that asks for the position: refused, the answers still go; allowed, the
    # position goes with them.
    for allowed in (False, True):
        driver = browser()
        try:
            permission = "granted" if allowed else "denied"
            driver.execute_cdp_cmd("Browser.setPermission", {"permission": {"name": "geolocation"},
                                                             "setting": permission})
            driver.execute_cdp_cmd("Emulation.setGeolocationOverride",
                                   {"latitude": 24.4539, "longitude": 54.3773, "accuracy": 10})
            driver.get(base + "/q/" + links["located"])
            if allowed:
                WebDriverWait(driver, 10).until(
                    lambda d: d.find_element(By.NAME, "lat").get_attribute("value") != "")
            driver.find_elements(By.CSS_SELECTOR, "input[type=radio]")[0].click()
            driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
            check("sent with the position " + permission, wait_for_text(driver, THANKS), page_text(driver))
        finally:
            driver.quit()

    # A browser that keeps no site data: the script sends from the page's memory.
    driver = browser(storage=False)
    try:
        driver.get(base + "/q/" + links["english"])
        blocked = driver.execute_script("try { window.localStorage.getItem('x'); return false; } catch (e) { return true; }")
        answer_every_type(driver)
        driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        check("thank-you without site storage", blocked and wait_for_text(driver, THANKS), page_text(driver))
    finally:
        driver.quit()

    # Without JavaScript: a plain form post.
    driver = browser(javascript=False)
    try:
        driver.get(base + "/q/" + links["english"])
        answer_every_type(driver)
        driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        check("thank-you without JavaScript", wait_for_text(driver, THANKS),
              page_text(driver))
    finally:
        driver.quit()

    json.dump(result, open(sys.argv[2], "w"), ensure_ascii=False, indent=1)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
