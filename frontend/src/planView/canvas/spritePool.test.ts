import { describe, expect, it } from 'vitest';
import { SpritePool, type PoolableSprite } from './spritePool';

class FakeSprite implements PoolableSprite {
  nodeId = '';
  container = { visible: true, eventMode: 'passive' as string | undefined };
  lastKey = 'drawn';
  destroyed = false;
  resetState() {
    this.lastKey = '';
  }
  destroy() {
    this.destroyed = true;
  }
}

function makePool() {
  const added: unknown[] = [];
  let made = 0;
  const pool = new SpritePool<FakeSprite>({ addChild: (c) => added.push(c) }, () => (made++, new FakeSprite()));
  return { pool, added, made: () => made };
}

describe('sprite pool', () => {
  it('hides released sprites and hands the same one out again, reset and interactive', () => {
    const { pool, added, made } = makePool();
    const first = pool.acquire('a');
    pool.release('a');
    expect(first).toMatchObject({ nodeId: '', container: { visible: false } });
    first.lastKey = 'drawn';
    const again = pool.acquire('b');
    expect(again).toBe(first);
    expect(again).toMatchObject({ nodeId: 'b', lastKey: '', container: { visible: true, eventMode: 'static' } });
    expect(made()).toBe(1);
    expect(added).toHaveLength(1);
    expect(pool.get('a')).toBeUndefined();
    expect(pool.get('b')).toBe(first);
  });

  it('creates only what is active at once, and destroys free and active sprites', () => {
    const { pool, made } = makePool();
    const sprites = ['a', 'b', 'c'].map((id) => pool.acquire(id));
    pool.release('b');
    pool.acquire('d');
    expect(made()).toBe(3);
    const ids = pool.activeIds();
    ids.push('x');
    expect(pool.activeIds().sort()).toEqual(['a', 'c', 'd']);
    pool.release('c');
    pool.destroy();
    expect(sprites.every((s) => s.destroyed)).toBe(true);
    expect(pool.activeIds()).toEqual([]);
    expect(pool.pool).toEqual([]);
  });

  it('ignores the release of a node without a sprite', () => {
    const { pool } = makePool();
    pool.release('nobody');
    expect(pool.pool).toEqual([]);
  });
});
