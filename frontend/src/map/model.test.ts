import { afterEach, describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { languageStore } from '../foundations/i18n';
import {
  BRANCH_PALETTE_STORAGE_KEY,
  DEFAULT_BRANCH_PALETTES,
  assignBranchColors,
  createBranchPaletteStore,
  hexToColorInt,
  readStoredPalettes,
} from './branchColors';
import { contentMarkdown, contentNotes, mergeContent, nodeMarkdown, withContent } from './content';
import { outlineOrder, visibleNodeIds } from './outline';
import { QUESTION_QUALIFIERS, RELATION_QUALIFIERS, qualifierInfo } from './qualifiers';
import { node, randomParentGraphs, root } from './test/fixtures';

const ids = (entries: { node: { id: string }; depth: number }[]) => entries.map((e) => `${e.node.id}:${e.depth}`);

describe('outlineOrder', () => {
  it('lists spatial siblings top to bottom and an orphan lower down after the root tree', () => {
    const nodes = [
      node('orphan', 'gone', { positionY: 500 }),
      node('b', 'R', { positionY: 200 }),
      root('R', { positionY: 300 }),
      node('a', 'R', { positionY: 100 }),
      node('a1', 'a', { positionY: 0 }),
      node('free', null, { positionY: -10 }),
    ];
    expect(ids(outlineOrder(nodes, 'R'))).toEqual(['R:0', 'a:1', 'a1:2', 'b:1', 'free:0', 'orphan:0']);
  });

  it('orders structured siblings by index first (absent last) and spatial ones by position only', () => {
    const nodes = [
      root(),
      node('noIndex', 'R', { positionY: 0 }),
      node('i1', 'R', { siblingIndex: 1, positionY: 10 }),
      node('i0', 'R', { siblingIndex: 0, positionY: 20 }),
    ];
    expect(ids(outlineOrder(nodes, 'R', 'structured'))).toEqual(['R:0', 'i0:1', 'i1:1', 'noIndex:1']);
    expect(ids(outlineOrder(nodes, 'R'))).toEqual(['R:0', 'noIndex:1', 'i1:1', 'i0:1']);
  });

  it('breaks position ties by title and leaves out parent cycles with what hangs below them', () => {
    const nodes = [
      root(),
      node('z', 'R', { title: 'Zeta' }),
      node('y', 'R', { title: 'alfa' }),
      node('c1', 'c2'),
      node('c2', 'c1'),
      node('below', 'c1'),
    ];
    expect(ids(outlineOrder(nodes, 'R'))).toEqual(['R:0', 'y:1', 'z:1']);
  });

  it('accepts the store\'s map of nodes and handles a deep chain', () => {
    const m = new Map<string, ReturnType<typeof node>>();
    m.set('R', root());
    for (let i = 1; i <= 20000; i++) m.set(`n${i}`, node(`n${i}`, i === 1 ? 'R' : `n${i - 1}`));
    const out = outlineOrder(m, 'R');
    expect(out).toHaveLength(20001);
    expect(out[20000]).toMatchObject({ depth: 20000 });
  }, 60_000);
});

describe('visibleNodeIds', () => {
  it('hides everything below a collapsed ancestor but not the collapsed node itself', () => {
    const nodes = [
      root(),
      node('gp', 'R', { collapsed: true }),
      node('p', 'gp', { collapsed: false }),
      node('c', 'p'),
      node('other', 'R'),
      node('orphan', 'gone'),
    ];
    expect([...visibleNodeIds(nodes)].sort()).toEqual(['R', 'gp', 'orphan', 'other']);
  });

  it('judges cycle members by the ancestors met before the repetition', () => {
    const nodes = [node('c1', 'c2'), node('c2', 'c1', { collapsed: true }), node('d', 'c2'), node('e', 'c1')];
    // c1's ancestor c2 is collapsed; c2 only meets c1 (expanded); d hangs under c2 itself.
    expect([...visibleNodeIds(nodes)].sort()).toEqual(['c2']);
  });

  /** Walks up from each node until a parent is missing or comes round again: hidden by any collapsed one met. */
  function hiddenByWalkingUp(list: NodeRecord[]): Set<string> {
    const byId = new Map(list.map((n) => [n.id, n]));
    const hidden = new Set<string>();
    for (const start of byId.values()) {
      const met = new Set([start.id]);
      for (let p = start.parentId == null ? undefined : byId.get(start.parentId); p && !met.has(p.id); ) {
        if (p.collapsed) {
          hidden.add(start.id);
          break;
        }
        met.add(p.id);
        p = p.parentId == null ? undefined : byId.get(p.parentId);
      }
    }
    return hidden;
  }

  it.each([1, 2, 3, 4, 5, 6])(
    'agrees with walking up from every node, through cycles, missing parents and any input form (seed %d)',
    (seed) => {
      for (const list of randomParentGraphs(seed)) {
        const hidden = hiddenByWalkingUp(list);
        const expected = [...new Map(list.map((n) => [n.id, n])).keys()].filter((id) => !hidden.has(id));
        const keyed = Object.fromEntries(list.map((n) => [n.id, n]));
        const forms = { list, keyed, map: new Map(list.map((n) => [n.id, n])) };
        for (const [form, nodes] of Object.entries(forms)) {
          expect([...visibleNodeIds(nodes)].sort(), form).toEqual([...expected].sort());
        }
        expect(visibleNodeIds(list), 'the order of the nodes').toEqual(new Set(expected));
      }
    },
  );

  it('reads a record keyed by other names than the ids by the ids', () => {
    const nodes = { first: node('a', null, { collapsed: true }), second: node('b', 'a'), c: node('c', 'b') };
    expect([...visibleNodeIds(nodes)]).toEqual(['a']);
  });
});

describe('qualifierInfo', () => {
  afterEach(() => languageStore.setState({ lang: 'it' }));

  it('gives the texts of every known qualifier in the current language', () => {
    languageStore.setState({ lang: 'it' });
    expect(qualifierInfo('who')).toEqual({ chip: 'Chi', hint: 'stesso attore o personaggio', curve: 'chi' });
    expect(qualifierInfo('part-of')?.chip).toBe('Parte di');
    languageStore.setState({ lang: 'en' });
    expect(qualifierInfo('unverified')).toEqual({
      chip: 'To verify',
      hint: 'relation not yet verified',
      curve: 'to verify',
    });
    expect(QUESTION_QUALIFIERS).toEqual(['who', 'what', 'where', 'when', 'how', 'need']);
  });

  it.each(['it', 'en'] as const)('finds all three texts of each of the twelve known qualifiers in %s', (lang) => {
    languageStore.setState({ lang });
    const known = [...QUESTION_QUALIFIERS, ...RELATION_QUALIFIERS];
    expect(known).toHaveLength(12);
    for (const q of known) {
      const texts = Object.values(qualifierInfo(q) ?? {});
      expect(texts, q).toHaveLength(3);
      expect(texts.filter((text) => text === '' || text.startsWith('plan.qualifier.')), q).toEqual([]);
    }
  });

  it.each([
    [null, null],
    ['', null],
  ])('gives null for %j', (q, expected) => {
    expect(qualifierInfo(q)).toBe(expected);
  });

  it('shows a free text as itself with the custom hint', () => {
    languageStore.setState({ lang: 'en' });
    expect(qualifierInfo('inspires')).toEqual({ chip: 'inspires', hint: 'custom qualifier', curve: 'inspires' });
  });
});

describe('branch palettes', () => {
  const storage = (value: string | null | (() => never)) => {
    const written: Record<string, string> = {};
    return {
      written,
      getItem: (k: string) => (typeof value === 'function' ? value() : k === BRANCH_PALETTE_STORAGE_KEY ? value : null),
      setItem: (k: string, v: string) => {
        written[k] = v;
      },
    };
  };
  const defaults = { scuro: [...DEFAULT_BRANCH_PALETTES.scuro], chiaro: [...DEFAULT_BRANCH_PALETTES.chiaro] };

  it.each([
    ['nothing stored', null],
    ['text that does not parse', '{oops'],
    ['a list instead of an object', '["#ffffff"]'],
    ['a number', '42'],
  ])('falls back to copies of the defaults with %s', (_name, raw) => {
    expect(readStoredPalettes(storage(raw))).toEqual(defaults);
  });

  it('falls back to the defaults when storage is missing or throws', () => {
    expect(readStoredPalettes(null)).toEqual(defaults);
    expect(
      readStoredPalettes(
        storage(() => {
          throw new Error('denied');
        }),
      ),
    ).toEqual(defaults);
  });

  it('cleans stored lists and leaves a missing theme empty', () => {
    expect(readStoredPalettes(storage(JSON.stringify({ scuro: ['#AABBCC', 'red', 7] })))).toEqual({
      scuro: ['#aabbcc'],
      chiaro: [],
    });
  });

  it('setColors cleans, keeps the other theme, stores the whole object and survives a storage failure', () => {
    const s = storage(null);
    const store = createBranchPaletteStore(s);
    store.getState().setColors('chiaro', ['#00FF00', 'nope']);
    expect(store.getState().colors).toEqual({ scuro: defaults.scuro, chiaro: ['#00ff00'] });
    expect(JSON.parse(s.written[BRANCH_PALETTE_STORAGE_KEY])).toEqual(store.getState().colors);

    const failing = createBranchPaletteStore({
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    });
    failing.getState().setColors('scuro', ['#123456']);
    expect(failing.getState().colors.scuro).toEqual(['#123456']);
  });

  it('hexToColorInt reads the six digits', () => {
    expect(hexToColorInt('#00d4aa')).toBe(0x00d4aa);
    expect(hexToColorInt('#FFFFFF')).toBe(0xffffff);
    expect(hexToColorInt('nonsense')).toBe(0);
  });
});

describe('assignBranchColors', () => {
  const palette = DEFAULT_BRANCH_PALETTES.scuro;

  it('gives each branch of the root the next colour, wrapping after the last', () => {
    const nodes = [root(), ...Array.from({ length: 9 }, (_, i) => node(`c${i}`, 'R', { siblingIndex: i }))];
    const colors = assignBranchColors(nodes, palette);
    expect(colors.get('R')).toEqual({ color: null, depth: 0 });
    expect(colors.get('c0')).toEqual({ color: palette[0], depth: 1 });
    expect(colors.get('c7')).toEqual({ color: palette[7], depth: 1 });
    expect(colors.get('c8')).toEqual({ color: palette[0], depth: 1 });
  });

  it('passes colours down, lets a node\'s own colour override, and starts a branch at a detached node', () => {
    const nodes = [
      root(),
      node('a', 'R', { siblingIndex: 0 }),
      node('a1', 'a'),
      node('a2', 'a', { branchColor: '#123456', positionY: 5 }),
      node('a21', 'a2'),
      node('b', 'R', { siblingIndex: 1, branchColor: '#abcdef' }),
      node('free', null, { positionY: 50 }),
      node('cyc1', 'cyc2'),
      node('cyc2', 'cyc1'),
    ];
    const colors = assignBranchColors(nodes, palette);
    expect(colors.get('a')).toEqual({ color: palette[0], depth: 1 });
    expect(colors.get('a1')).toEqual({ color: palette[0], depth: 2 });
    expect(colors.get('a2')).toEqual({ color: '#123456', depth: 2 });
    expect(colors.get('a21')).toEqual({ color: '#123456', depth: 3 });
    // b keeps its own colour but still uses up palette[1], so the detached node gets palette[2].
    expect(colors.get('b')).toEqual({ color: '#abcdef', depth: 1 });
    expect(colors.get('free')).toEqual({ color: palette[2], depth: 1 });
    expect(colors.has('cyc1')).toBe(false);
    expect(colors.has('cyc2')).toBe(false);
  });

  it('puts root nodes first and gives null colours with an empty palette', () => {
    const nodes = [node('top', null, { positionY: -100 }), root('R', { positionY: 100 }), node('k', 'R')];
    expect(assignBranchColors(nodes, palette).get('k')?.color).toBe(palette[0]);
    expect(assignBranchColors(nodes, palette).get('top')?.color).toBe(palette[1]);
    expect(assignBranchColors(nodes, []).get('k')).toEqual({ color: null, depth: 1 });
  });

  it.each([1, 2, 3, 4])(
    'colours the same whatever form the nodes come in, and every node whose parents end, none on a cycle (seed %d)',
    (seed) => {
      for (const list of randomParentGraphs(seed)) {
        const byId = new Map(list.map((n) => [n.id, n]));
        const ending = (n: NodeRecord) => {
          const met = new Set<string>();
          for (let at: NodeRecord | undefined = n; at; at = at.parentId == null ? undefined : byId.get(at.parentId)) {
            if (met.has(at.id)) return false;
            met.add(at.id);
          }
          return true;
        };
        const expected = assignBranchColors(list, palette);
        expect([...expected.keys()].sort()).toEqual([...byId.values()].filter(ending).map((n) => n.id).sort());
        const forms = {
          keyed: Object.fromEntries(list.map((n) => [n.id, n])),
          map: byId,
          'keyed by other names': Object.fromEntries(list.map((n, i) => [`k${i}`, n])),
        };
        for (const [form, nodes] of Object.entries(forms)) {
          expect(assignBranchColors(nodes, palette), form).toEqual(expected);
        }
      }
    },
  );
});

describe('content accessors', () => {
  it('reads Markdown only when it is a text', () => {
    expect(contentMarkdown({ markdown: '# T' })).toBe('# T');
    expect(contentMarkdown({ markdown: 3 })).toBe('');
    expect(contentMarkdown(null)).toBe('');
    expect(nodeMarkdown(node('n', null, { contentJson: { markdown: 'x', notes: [] } }))).toBe('x');
    expect(nodeMarkdown(undefined)).toBe('');
  });

  it.each([
    ['a list keeps non-blank texts unchanged', { notes: ['first', '   ', 'third '] }, ['first', 'third ']],
    ['non-texts are dropped', { notes: ['a', 5, null] }, ['a']],
    ['a single text is trimmed', { notes: '  one  ' }, ['one']],
    ['a blank single text', { notes: '   ' }, []],
    ['no notes', {}, []],
  ])('contentNotes: %s', (_name, content, expected) => {
    expect(contentNotes(content)).toEqual(expected);
  });

  it.each([
    ['replace', 'new', 'old', 'new'],
    ['append', 'new', '', 'new'],
    ['append', 'new', 'old', 'old\n\nnew'],
    ['anything else appends', 'new', 'old', 'old\n\nnew'],
  ])('mergeContent %s', (mode, md, existing, expected) => {
    expect(mergeContent(mode, md, existing)).toBe(expected);
  });

  it('withContent keeps other members, replaces Markdown and drops blank notes untrimmed', () => {
    const before = { markdown: 'old', notes: ['x'], extra: { keep: true } };
    const after = withContent(before, 'new', ['a ', '  ', 'b']);
    expect(after).toEqual({ markdown: 'new', notes: ['a ', 'b'], extra: { keep: true } });
    expect(before.markdown).toBe('old');
    expect(withContent(null, '', [])).toEqual({ markdown: '', notes: [] });
  });
});
