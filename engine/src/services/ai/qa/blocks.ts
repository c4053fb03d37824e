// Models without tools write their proposals as a JSON block between two markers in the answer. The
// engine takes the blocks out of the streamed text as it goes, holding back only what could be the start
// of a marker.

export const BLOCK_OPEN = '<proposals>';
export const BLOCK_CLOSE = '</proposals>';

/** Length of the longest end of `text` that is a beginning of `marker`. */
function partialMarker(text: string, marker: string): number {
  for (let n = Math.min(marker.length - 1, text.length); n > 0; n--) {
    if (text.endsWith(marker.slice(0, n))) return n;
  }
  return 0;
}

export class ProposalBlockReader {
  private pending = '';
  private inside = false;
  private block = '';
  readonly blocks: string[] = [];

  /** Takes the next piece of the answer and gives back the text that may be shown now. */
  push(text: string): string {
    let input = this.pending + text;
    this.pending = '';
    let shown = '';
    for (;;) {
      if (this.inside) {
        const end = input.indexOf(BLOCK_CLOSE);
        if (end < 0) {
          const hold = partialMarker(input, BLOCK_CLOSE);
          this.block += input.slice(0, input.length - hold);
          this.pending = input.slice(input.length - hold);
          return shown;
        }
        this.blocks.push(this.block + input.slice(0, end));
        this.block = '';
        this.inside = false;
        input = input.slice(end + BLOCK_CLOSE.length);
      } else {
        const start = input.indexOf(BLOCK_OPEN);
        if (start < 0) {
          const hold = partialMarker(input, BLOCK_OPEN);
          shown += input.slice(0, input.length - hold);
          this.pending = input.slice(input.length - hold);
          return shown;
        }
        shown += input.slice(0, start);
        this.inside = true;
        input = input.slice(start + BLOCK_OPEN.length);
      }
    }
  }

  /** The end of the answer: held-back text is shown; an unclosed block is still read as a block. */
  end(): string {
    const rest = this.pending;
    this.pending = '';
    if (this.inside) {
      this.blocks.push(this.block + rest);
      this.block = '';
      this.inside = false;
      return '';
    }
    return rest;
  }
}

/** Parses a block's JSON, tolerating a code fence around it. */
export function parseBlock(block: string): unknown {
  const text = block.trim().replace(/^```(?:json)?\s*/i, '').replace(/```$/, '').trim();
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
