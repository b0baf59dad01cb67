// A smoke test in Debian's Firefox ESR through WebDriver BiDi: open a
// damaged folder by the file picker, see the tool's messages, and take the
// mbox home by the path for browsers without the File System Access API.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

test('Firefox opens a folder, lists it as the tool does and downloads its mbox', async () => {
  const puppeteer = (await import('puppeteer-core')).default;
  const dir = h.scratch('firefox');
  h.forge(['dbx', path.join(dir, 'Damaged.dbx'), '--seed', '3', '--messages', '30', '--deleted', '4',
    '--zero-sectors', '3', '--garbage-sectors', '2']);
  const server = await h.serve(h.site);
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: { 'network.proxy.type': 0, 'app.update.enabled': false, 'browser.safebrowsing.malware.enabled': false },
  });
  try {
    const page = await browser.newPage();
    await page.goto(server.url);
    assert.equal(await page.evaluate(() => 'showSaveFilePicker' in window), false);
    await page.evaluate(() => {
      window.__saved = [];
      HTMLAnchorElement.prototype.click = function () {
        if (this.download) window.__saved.push({ name: this.download, url: this.href });
      };
    });
    // The plain file input the label names.
    const input = await page.waitForSelector('input[type=file]:not([webkitdirectory])');
    await input.uploadFile(path.join(dir, 'Damaged.dbx'));
    await page.waitForFunction(() => document.getElementById('work').hidden && document.getElementById('status').textContent.includes('messages'), { timeout: 120000 });
    const [messages] = h.listed(['Damaged.dbx'], dir);
    const count = await page.$eval('::-p-aria([name="Messages"][role="grid"])', (g) => Number(g.getAttribute('aria-rowcount')) - 1);
    assert.equal(count, messages.length);
    const first = await page.$$eval('[role=rowgroup]:not(.head) [role=row]', (rows) => rows.map((r) => r.children[3].textContent));
    assert.equal(first[0], messages[0].subject);
    const button = await page.waitForSelector('::-p-aria(Download Damaged.mbox \\(mbox\\))');
    await button.click();
    await page.waitForFunction(() => window.__saved.length > 0, { timeout: 120000 });
    const b64 = await page.evaluate(async () => {
      const bytes = new Uint8Array(await (await fetch(window.__saved[0].url)).arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
    const out = path.join(dir, 'Damaged.mbox');
    h.tabrix(['extract', 'Damaged.dbx', '--mbox', out], { cwd: dir, stdio: 'ignore' });
    assert.equal(h.sha256(Buffer.from(b64, 'base64')), h.sha256(readFileSync(out)));
  } finally {
    await browser.close();
    server.close();
  }
});
