// Actions on the connections between nodes.
import { translate } from '../../foundations/i18n';
import type { ConnectionRecord } from '@common/records';
import { connectionsApi } from '../clients';
import type { EditingActions } from '../storeTypes';
import { remapId, resolveRemappedId } from '../undo';
import type { ActionKit } from './kit';

type ConnectionActions = Pick<EditingActions, 'createConnection' | 'deleteConnection'>;

/** The qualifier member of a connection body: left out when there is none. */
function qualifierField(qualifier: string | null | undefined): { qualifier?: string } {
  return qualifier != null && qualifier !== '' ? { qualifier } : {};
}

export function connectionActions(k: ActionKit): ConnectionActions {
  const { get, r } = k;

  const removeConnection = async (id: string) => {
    await connectionsApi.remove(id);
    r.removeConnectionLocal(id);
  };

  return {
    createConnection: async (sourceId, targetId, qualifier) => {
      const map = k.openMap();
      if (!map) return;
      if (sourceId === targetId) {
        r.notify(translate('plan.selfConnection'), 'error');
        return;
      }
      const exists = Object.values(get().connections).some(
        (c) =>
          (c.sourceId === sourceId && c.targetId === targetId) || (c.sourceId === targetId && c.targetId === sourceId),
      );
      if (exists) {
        r.notify(translate('plan.alreadyConnected'), 'error');
        return;
      }
      const withQualifier = qualifierField(qualifier);
      await k.commit(
        map.id,
        () => connectionsApi.create({ mapId: map.id, sourceId, targetId, ...withQualifier }),
        (created) =>
          k.createdRecordEntry(
            translate('plan.undoLabel.connect'),
            created.id,
            removeConnection,
            () =>
              connectionsApi.create({
                mapId: map.id,
                sourceId: resolveRemappedId(sourceId),
                targetId: resolveRemappedId(targetId),
                ...withQualifier,
              }),
            r.putConnection,
          ),
        (created: ConnectionRecord) => {
          r.putConnection(created);
          r.notify(translate('plan.connectionCreated'));
        },
      );
    },

    deleteConnection: async (connectionId) => {
      const map = k.openMap();
      const connection = get().connections[connectionId];
      if (!map || !connection) return;
      await k.commit(
        map.id,
        () => connectionsApi.remove(connectionId),
        () => ({
          label: translate('plan.undoLabel.deleteConnection'),
          undo: async () => {
            const again = await connectionsApi.create({
              mapId: connection.mapId,
              sourceId: resolveRemappedId(connection.sourceId),
              targetId: resolveRemappedId(connection.targetId),
              label: connection.label ?? '',
              ...qualifierField(connection.qualifier),
            });
            remapId(connectionId, again.id);
            r.putConnection(again);
          },
          redo: () => removeConnection(resolveRemappedId(connectionId)),
        }),
        () => {
          r.removeConnectionLocal(connectionId);
          r.notify(translate('plan.linkRemoved'));
        },
      );
    },
  };
}
