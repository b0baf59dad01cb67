// One folder through the page in a browser of its own: how long the list
// and the mbox take inside the page, and the peak resident memory of each of
// Chromium's renderer processes (the page's worker runs in its page's), read
// from /proc. For the memory test and bench/compare's page rows.
import { readFileSync, readdirSync } from 'node:fs';
import * as h from './harness.mjs';

// The renderer processes of the browser this process started.
function rendererPeaks() {
  const parent = new Map();
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = parent.get(p), hops++) if (p === process.pid) return true;
    return false;
  };
  const peaks = [];
  for (const pid of parent.keys()) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes('--type=renderer') || !ours(pid)) continue;
      const hwm = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+) kB/);
      if (hwm) peaks.push({ pid: Number(pid), mib: Number(hwm[1]) / 1024 });
    } catch {
      // gone meanwhile
    }
  }
  return peaks;
}

export async function measure(folder, { mbox = true } = {}) {
  const server = await h.serve(h.site);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    await h.captureDownloads(page);
    await page.goto(server.url);
    let t0 = Date.now();
    await page.getByLabel('Choose folder files').setInputFiles(folder);
    await h.settled(page, 1800000);
    const list = (Date.now() - t0) / 1000;
    const rows = Number(await page.getByRole('grid', { name: 'Messages' }).getAttribute('aria-rowcount')) - 1;
    let mboxSeconds = null;
    let mboxSize = null;
    if (mbox) {
      t0 = Date.now();
      await page.getByRole('button', { name: /mbox/ }).click();
      await page.waitForFunction(() => window.__saved.length > 0, null, { timeout: 1800000 });
      mboxSeconds = (Date.now() - t0) / 1000;
      mboxSize = await page.evaluate(() => window.__sizes[window.__saved[0].url]);
    }
    const peaks = rendererPeaks();
    return { list, rows, mbox: mboxSeconds, mboxSize, peaks, peak: Math.max(...peaks.map((p) => p.mib)) };
  } finally {
    await browser.close();
    server.close();
  }
}

// node measure.mjs FOLDER: prints the page's times and peak, for bench/compare.
if (process.argv[1] && process.argv[1].endsWith('measure.mjs')) {
  const r = await measure(process.argv[2]);
  console.log(`list ${r.list.toFixed(3)} s`);
  console.log(`mbox ${r.mbox.toFixed(3)} s`);
  console.log(`rows ${r.rows}`);
  console.log(`peak ${r.peak.toFixed(1)} MiB`);
}
