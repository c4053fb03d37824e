// The history of the open map in one place: pushing entries, and walking them
// back and forth one step at a time, in the order the steps were asked for.
import { translate } from '../foundations/i18n';
import { ownMessage } from './failureText';
import type { FlashKind, GetState, SetState } from './storeTypes';
import { UNDO_LIMIT } from './undo';
import type { UndoEntry } from './undoTypes';

export interface History {
  push(entry: UndoEntry): void;
  step(direction: 'undo' | 'redo'): Promise<void>;
  /** Resolves once the steps asked for so far have run. */
  settled(): Promise<void>;
}

export function createHistory(
  get: GetState,
  set: SetState,
  notify: (message: string, kind?: FlashKind) => void,
): History {
  let chain: Promise<void> = Promise.resolve();

  const push = (entry: UndoEntry) => {
    const undoStack = [...get().undoStack.slice(-(UNDO_LIMIT - 1)), entry];
    set({ undoStack, redoStack: [], canUndo: true, canRedo: false });
  };

  const runOne = async (direction: 'undo' | 'redo') => {
    const s = get();
    if (s.planApplying) return;
    const from = direction === 'undo' ? s.undoStack : s.redoStack;
    const entry = from[from.length - 1];
    if (!entry) return;
    const rest = from.slice(0, -1);
    if (direction === 'undo') {
      set({ undoStack: rest, redoStack: [...s.redoStack, entry], canUndo: rest.length > 0, canRedo: true });
    } else {
      set({ redoStack: rest, undoStack: [...s.undoStack, entry], canRedo: rest.length > 0, canUndo: true });
    }
    try {
      const shortfall = await (direction === 'undo' ? entry.undo() : entry.redo());
      if (shortfall) notify(shortfall, 'error');
      else notify(translate(direction === 'undo' ? 'plan.undone' : 'plan.redone', { label: entry.label }));
    } catch (error) {
      notify(
        translate(direction === 'undo' ? 'plan.undoFailed' : 'plan.redoFailed', { message: ownMessage(error) }),
        'error',
      );
    }
  };

  const step = (direction: 'undo' | 'redo'): Promise<void> => {
    if (get().planApplying) return Promise.resolve();
    const run = chain.then(() => runOne(direction));
    chain = run.catch(() => undefined);
    return run;
  };

  return { push, step, settled: () => chain };
}
