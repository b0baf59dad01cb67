// A 256 MiB and a 1 GiB forged folder open, list and export with every
// Chromium renderer process (the worker's included) under 512 MiB resident
// at its peak: the page reads the file in pieces, gives each back as it
// leaves, and streams the export out. (The 1 GiB one takes about 20 s on 2
// cores; 2 GiB is bench/compare --web's.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { rmSync, statSync } from 'node:fs';
import * as h from './harness.mjs';
import { measure } from './measure.mjs';

for (const [size, seed] of [['256M', '4'], ['1G', '5']]) {
  test(`a ${size} folder lists and exports within 512 MiB of renderer memory`, async () => {
    const dir = h.scratch('memory');
    try {
      const folder = path.join(dir, 'Big.dbx');
      h.forge(['dbx', folder, '--seed', seed, '--size', size, '--deleted', '50', '--zero-sectors', '20']);
      const r = await measure(folder);
      const [messages] = h.listed([folder]);
      assert.equal(r.rows, messages.length);
      const out = path.join(dir, 'Big.mbox');
      h.tabrix(['extract', folder, '--mbox', out], { stdio: 'ignore' });
      assert.equal(r.mboxSize, statSync(out).size);
      console.log(`${size}: list ${r.list} s, mbox ${r.mbox} s, peak ${r.peak.toFixed(1)} MiB`);
      assert.ok(r.peak < 512, `a renderer peaked at ${r.peak.toFixed(1)} MiB`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
