// A 256 MiB forged folder opens, lists and exports with every Chromium
// renderer process (the worker's included) under 512 MiB resident at its
// peak: the page reads the file in slices and streams the export out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { statSync } from 'node:fs';
import * as h from './harness.mjs';
import { measure } from './measure.mjs';

test('a 256 MiB folder lists and exports within 512 MiB of renderer memory', async () => {
  const dir = h.scratch('memory');
  const folder = path.join(dir, 'Big.dbx');
  h.forge(['dbx', folder, '--seed', '4', '--size', '256M', '--deleted', '50', '--zero-sectors', '20']);
  const r = await measure(folder);
  const [messages] = h.listed([folder]);
  assert.equal(r.rows, messages.length);
  const out = path.join(dir, 'Big.mbox');
  h.tabrix(['extract', folder, '--mbox', out], { stdio: 'ignore' });
  assert.equal(r.mboxSize, statSync(out).size);
  console.log(`list ${r.list} s, mbox ${r.mbox} s, peak ${r.peak.toFixed(1)} MiB`);
  assert.ok(r.peak < 512, `a renderer peaked at ${r.peak.toFixed(1)} MiB`);
});
