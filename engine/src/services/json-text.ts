// JSON written and measured without recursion: V8's JSON.stringify recurses and overflows the call stack on
// trees a few thousand levels deep, which imported maps may be.

type Frame = { array: readonly unknown[]; next: number } | { object: Record<string, unknown>; keys: string[]; next: number };

/** The same text JSON.stringify gives for plain data (objects, arrays, strings, numbers, booleans, null). */
export function stringifyDeep(value: unknown): string {
  const out: string[] = [];
  const stack: Frame[] = [];
  const open = (v: unknown) => {
    if (v === null || typeof v !== 'object') {
      out.push(JSON.stringify(v) ?? 'null');
    } else if (Array.isArray(v)) {
      out.push('[');
      stack.push({ array: v, next: 0 });
    } else {
      const object = v as Record<string, unknown>;
      const keys = Object.keys(object).filter((k) => object[k] !== undefined && typeof object[k] !== 'function');
      out.push('{');
      stack.push({ object, keys, next: 0 });
    }
  };
  open(value);
  while (stack.length) {
    const top = stack[stack.length - 1];
    const length = 'array' in top ? top.array.length : top.keys.length;
    if (top.next === length) {
      out.push('array' in top ? ']' : '}');
      stack.pop();
      continue;
    }
    if (top.next > 0) out.push(',');
    if ('array' in top) {
      open(top.array[top.next++] ?? null);
    } else {
      const key = top.keys[top.next++];
      out.push(JSON.stringify(key), ':');
      open(top.object[key]);
    }
  }
  return out.join('');
}

/**
 * What a JSON text holds past the bounds, found without parsing it: more values than `maxValues` (objects,
 * arrays and members after a comma) or objects and arrays nested deeper than `maxDepth`. Null when it holds
 * neither. JSON.parse of a text made of millions of tiny values, or of deep nesting, takes far more memory
 * and time than its size suggests, so this check comes before the parse.
 */
export function jsonShapeOverBounds(bytes: Uint8Array, maxValues: number, maxDepth: number): 'values' | 'depth' | null {
  let count = 1;
  let depth = 0;
  let inString = false;
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (inString) {
      if (b === 0x5c) i++;
      else if (b === 0x22) inString = false;
    } else if (b === 0x22) {
      inString = true;
    } else if (b === 0x7b || b === 0x5b) {
      if (++depth > maxDepth) return 'depth';
      if (++count > maxValues) return 'values';
    } else if (b === 0x7d || b === 0x5d) {
      depth--;
    } else if (b === 0x2c) {
      if (++count > maxValues) return 'values';
    }
  }
  return null;
}

const CHUNK_CHARACTERS = 64 * 1024;

/**
 * The pieces of a JSON text as UTF-8 chunks of about 64 KB, pausing for the event loop after each chunk so
 * that other requests are answered while a large reply is written. `done` runs once the pieces are read
 * or the reader of the chunks gives up.
 */
export async function* jsonChunks(first: string, rest: Iterator<string, void, undefined>, done: () => void): AsyncGenerator<Buffer> {
  try {
    let text = first;
    for (let piece = rest.next(); !piece.done; piece = rest.next()) {
      text += piece.value;
      if (text.length >= CHUNK_CHARACTERS) {
        yield Buffer.from(text, 'utf8');
        text = '';
        await new Promise((resume) => setImmediate(resume));
      }
    }
    if (text !== '') yield Buffer.from(text, 'utf8');
  } finally {
    rest.return?.();
    done();
  }
}
