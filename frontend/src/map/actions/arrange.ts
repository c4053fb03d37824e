// Actions that arrange the whole map: its layout mode and the tidy layout of
// spatial maps.
import { translate } from '../../foundations/i18n';
import { mapsApi } from '../clients';
import { changedPositions, tidyLayout } from '../layout';
import type { EditingActions } from '../storeTypes';
import type { ActionKit } from './kit';

type ArrangeActions = Pick<EditingActions, 'setLayoutMode' | 'applyTidyLayout'>;

export function arrangeActions(k: ActionKit): ArrangeActions {
  const { get, set, r } = k;
  return {
    setLayoutMode: async (mode) => {
      const map = k.openMap();
      if (!map || map.layoutMode === mode) return;
      const answer = await k.ask(map.id, () => mapsApi.setLayoutMode(map.id, mode));
      if (!answer) return;
      set({ map: answer.reply });
      await r.reloadNodes();
      r.notify(
        mode === 'structured' ? translate('plan.layoutModeNowStructured') : translate('plan.layoutModeNowSpatial'),
      );
    },

    applyTidyLayout: async () => {
      const map = k.openMap();
      if (!map || map.layoutMode === 'structured') return;
      const nodes = get().nodes;
      const after = changedPositions(tidyLayout(Object.values(nodes), map.rootNodeId), nodes);
      if (after.size === 0) {
        r.notify(translate('plan.alreadyTidy'));
        return;
      }
      k.movePositions(translate('plan.undoLabel.tidy'), after);
      r.notify(translate('plan.tidyApplied', { count: after.size }));
    },
  };
}
