// Where a download goes: a file the user picks, written as it comes (the
// File System Access API, where the browser has it), else a download the
// browser assembles from the pieces as they come.
export class Saver {
  static async open(name, type) {
    if (window.showSaveFilePicker) {
      let handle;
      try {
        handle = await window.showSaveFilePicker({ suggestedName: name });
      } catch (error) {
        if (error && error.name === 'AbortError') return null;
        handle = null;
      }
      if (handle) return new Saver(name, type, await handle.createWritable());
    }
    return new Saver(name, type, null);
  }

  constructor(name, type, writable) {
    this.name = name;
    this.type = type;
    this.writable = writable;
    this.parts = [];
    this.pending = Promise.resolve();
  }

  // Done when the bytes are written (or taken as a part).
  write(bytes) {
    if (this.writable) {
      this.pending = this.pending.then(() => this.writable.write(bytes));
      return this.pending.catch(() => {});
    }
    // Blob parts: the browser keeps them out of the page's memory.
    this.parts.push(new Blob([bytes]));
    return null;
  }

  // A download made whole elsewhere (the worker's Blob).
  take(blob) {
    this.parts = [blob];
  }

  async close() {
    if (this.writable) {
      await this.pending;
      await this.writable.close();
      return;
    }
    const blob = new Blob(this.parts, { type: this.type });
    this.parts = [];
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = this.name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  abort() {
    if (this.writable) this.pending.then(() => this.writable.abort()).catch(() => {});
    this.parts = [];
  }
}
