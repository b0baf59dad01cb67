// The message table: an ARIA grid drawn a window of rows at a time, so
// that 100,000 messages stay smooth; aria-rowcount gives the whole count
// (the header row included) and each drawn row its aria-rowindex. Sorted by
// a column header's button, filtered by text; arrows, Page Up/Down, Home and
// End move, Enter opens.
const ROW = 32; // px: the row height of the style sheet (2rem)
const EXTRA = 10; // rows drawn beyond the window at each end

const COLUMNS = [
  (r) => String(r.index),
  (r) => r.date || '-',
  (r) => r.from || '-',
  (r) => subjectText(r),
  (r) => (r.size === undefined ? '-' : String(r.size)),
  (r) => damageText(r),
  (r) => marksText(r),
];

function subjectText(r) {
  if (r.state === 'fragment') return 'a chain whose start is lost (extract skips it)';
  if (r.state === 'empty') return '(no bytes: nothing to extract)';
  if (r.state === 'failed') return '(' + (r.error || 'cannot be read') + ')';
  if (!r.parsed) return r.deleted ? '(deleted: its header could not be parsed)' : '(its header could not be parsed)';
  return r.subject || '-';
}
function damageText(r) {
  return r.damage || (r.state === 'mail' ? 'whole' : '');
}
function marksText(r) {
  const marks = [];
  if (r.deleted) marks.push('deleted');
  if (r.seen) marks.push('read');
  if (r.answered) marks.push('replied');
  if (r.forwarded) marks.push('forwarded');
  if (r.flagged) marks.push('flagged');
  if (r.recovery_field) marks.push('recovered');
  return marks.join(', ');
}

export class Grid {
  constructor(grid, body, { onOpen }) {
    // The grid is its own scroller (so that it is what the keyboard
    // focuses), its header row kept in sight.
    this.grid = grid;
    this.viewport = grid;
    this.body = body;
    this.onOpen = onOpen;
    this.all = [];
    this.view = [];
    this.filter = '';
    this.sortKey = 'index';
    this.ascending = true;
    this.selected = -1; // position in view
    this.drawn = new Map();
    grid.addEventListener('scroll', () => this.draw());
    grid.addEventListener('keydown', (e) => this.key(e));
    body.addEventListener('click', (e) => {
      const row = e.target.closest('[role=row]');
      if (row) this.select(Number(row.dataset.at), true);
    });
    body.addEventListener('dblclick', () => this.open());
    for (const header of grid.querySelectorAll('[role=columnheader]')) {
      header.querySelector('button').addEventListener('click', () => this.sortBy(header.dataset.key));
    }
    this.resize = new ResizeObserver(() => this.draw());
    this.resize.observe(grid);
  }

  setRows(rows) {
    this.all = rows;
    this.refresh();
  }

  setFilter(text) {
    this.filter = text.trim().toLowerCase();
    this.selected = -1;
    this.refresh();
  }

  sortBy(key) {
    if (this.sortKey === key) this.ascending = !this.ascending;
    else {
      this.sortKey = key;
      this.ascending = true;
    }
    for (const h of this.grid.querySelectorAll('[role=columnheader]')) {
      h.setAttribute('aria-sort', h.dataset.key === key ? (this.ascending ? 'ascending' : 'descending') : 'none');
    }
    this.refresh();
  }

  refresh() {
    const f = this.filter;
    let view = f
      ? this.all.filter((r) => (subjectText(r) + '\n' + (r.from || '') + '\n' + (r.date || '')).toLowerCase().includes(f))
      : this.all.slice();
    const key = this.sortKey;
    const value = (r) => (key === 'damage' ? damageText(r) : key === 'marks' ? marksText(r) : key === 'subject' ? subjectText(r) : r[key]);
    if (key !== 'index' || !this.ascending) {
      const sign = this.ascending ? 1 : -1;
      view.sort((a, b) => {
        const x = value(a);
        const y = value(b);
        if (x === y) return a.index - b.index;
        if (x === undefined) return 1;
        if (y === undefined) return -1;
        return (x < y ? -1 : 1) * sign;
      });
    }
    this.view = view;
    this.grid.setAttribute('aria-rowcount', String(view.length + 1));
    this.body.style.height = view.length * ROW + 'px';
    for (const el of this.drawn.values()) el.remove();
    this.drawn.clear();
    this.draw();
  }

  draw() {
    const top = Math.max(0, this.viewport.scrollTop - this.body.offsetTop);
    const height = this.viewport.clientHeight || 400;
    const first = Math.max(0, Math.floor(top / ROW) - EXTRA);
    const last = Math.min(this.view.length, Math.ceil((top + height) / ROW) + EXTRA);
    for (const [at, el] of this.drawn) {
      if (at < first || at >= last) {
        el.remove();
        this.drawn.delete(at);
      }
    }
    for (let at = first; at < last; at++) {
      if (this.drawn.has(at)) continue;
      const r = this.view[at];
      const el = document.createElement('div');
      el.setAttribute('role', 'row');
      el.setAttribute('aria-rowindex', String(at + 2));
      el.setAttribute('aria-selected', String(at === this.selected));
      el.id = 'row-' + at;
      el.dataset.at = String(at);
      el.className = 'row';
      el.style.top = at * ROW + 'px';
      COLUMNS.forEach((text, c) => {
        const cell = document.createElement('span');
        cell.setAttribute('role', 'gridcell');
        cell.textContent = text(r);
        if (c === 5 && r.state === 'mail' && r.damage !== 'whole') cell.className = 'damaged';
        el.append(cell);
      });
      this.body.append(el);
      this.drawn.set(at, el);
    }
  }

  select(at, open) {
    if (!this.view.length) return;
    at = Math.max(0, Math.min(this.view.length - 1, at));
    const old = this.drawn.get(this.selected);
    if (old) old.setAttribute('aria-selected', 'false');
    this.selected = at;
    const vp = this.viewport;
    const head = this.body.offsetTop; // the sticky header row above the rows
    const rowTop = at * ROW;
    if (rowTop < vp.scrollTop) vp.scrollTop = rowTop;
    else if (head + rowTop + ROW > vp.scrollTop + vp.clientHeight) vp.scrollTop = head + rowTop + ROW - vp.clientHeight;
    this.draw();
    const el = this.drawn.get(at);
    if (el) el.setAttribute('aria-selected', 'true');
    this.grid.setAttribute('aria-activedescendant', 'row-' + at);
    if (open) this.open();
  }

  open() {
    if (this.selected >= 0) this.onOpen(this.view[this.selected]);
  }

  focus() {
    this.grid.focus();
  }

  key(e) {
    if (e.target !== this.grid) return;
    const page = Math.max(1, Math.floor((this.viewport.clientHeight - this.body.offsetTop) / ROW) - 1);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (e.key in moves) this.select((this.selected < 0 ? -1 : this.selected) + moves[e.key], false);
    else if (e.key === 'Home') this.select(0, false);
    else if (e.key === 'End') this.select(this.view.length - 1, false);
    else if (e.key === 'Enter') this.open();
    else return;
    e.preventDefault();
  }
}
