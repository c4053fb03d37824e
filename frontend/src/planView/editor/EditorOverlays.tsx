import { useTranslate } from '../../foundations/i18n';
import { ConfirmDialog } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import { BranchColorDialog } from '../dialogs/BranchColorDialog';
import { BranchPaletteEditor } from '../dialogs/BranchPaletteEditor';
import { ConnectDialog } from '../dialogs/ConnectDialog';
import { EntityTypeDialog } from '../dialogs/EntityTypeDialog';
import { StructureClassDialog } from '../dialogs/StructureClassDialog';
import { ConnectionMenu } from '../menus/ConnectionMenu';
import { NodeContextMenu } from '../menus/NodeContextMenu';
import { closeConfirmMessage } from './closeMessage';
import type { ConnectionMenuState, DialogKind, DialogState, NodeMenuState } from './editorState';

export interface EditorOverlaysProps {
  nodeMenu: NodeMenuState | null;
  connectionMenu: ConnectionMenuState | null;
  dialog: DialogState | null;
  pendingPlanChanges: number;
  closeNodeMenu(): void;
  closeConnectionMenu(): void;
  openDialog(kind: DialogKind, nodeId?: string): void;
  closeDialog(): void;
}

/** The node and connection menus and the one open dialog. */
export function EditorOverlays(props: EditorOverlaysProps) {
  const { nodeMenu, connectionMenu, dialog, openDialog, closeDialog } = props;
  const t = useTranslate();
  const pendingProposals = useMapStore((s) => s.assistantPendingProposals);
  const s = () => useMapStore.getState();
  const nodeId = dialog?.nodeId ?? '';

  return (
    <>
      {nodeMenu && (
        <NodeContextMenu
          key={nodeMenu.nodeId}
          nodeId={nodeMenu.nodeId}
          pos={nodeMenu.pos}
          onClose={props.closeNodeMenu}
          onConnect={() => openDialog('connect', nodeMenu.nodeId)}
          onEntityType={() => openDialog('entityType', nodeMenu.nodeId)}
          onStructure={() => openDialog('structure', nodeMenu.nodeId)}
          onBranchColor={() => openDialog('branchColor', nodeMenu.nodeId)}
          onDelete={() => openDialog('deleteNode', nodeMenu.nodeId)}
        />
      )}
      {connectionMenu && (
        <ConnectionMenu connectionId={connectionMenu.connId} pos={connectionMenu.pos} onClose={props.closeConnectionMenu} />
      )}
      {dialog?.kind === 'connect' && <ConnectDialog sourceId={nodeId} onClose={closeDialog} />}
      {dialog?.kind === 'entityType' && <EntityTypeDialog nodeId={nodeId} onClose={closeDialog} />}
      {dialog?.kind === 'structure' && <StructureClassDialog nodeId={nodeId} onClose={closeDialog} />}
      {dialog?.kind === 'branchColor' && <BranchColorDialog nodeId={nodeId} onClose={closeDialog} />}
      {dialog?.kind === 'branchColors' && <BranchPaletteEditor onClose={closeDialog} />}
      {dialog?.kind === 'deleteNode' && (
        <ConfirmDialog
          title={t('plan.deleteNodeTitle')}
          message={t('plan.deleteNodeMessage')}
          confirmLabel={t('plan.delete')}
          testId="confirm-delete-node"
          onConfirm={() => void s().deleteNode(nodeId)}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === 'switchStructured' && (
        <ConfirmDialog
          title={t('plan.switchStructuredTitle')}
          message={t('plan.switchStructuredMessage')}
          confirmLabel={t('plan.switchStructuredConfirm')}
          testId="confirm-structured-switch"
          onConfirm={() => void s().setLayoutMode('structured')}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === 'closeWithProposals' && (
        <ConfirmDialog
          title={t('plan.closeWithProposalsTitle')}
          message={closeConfirmMessage(pendingProposals, props.pendingPlanChanges, t)}
          confirmLabel={t('plan.closeAnyway')}
          testId="confirm-close-with-proposals"
          onConfirm={() => s().closeMap()}
          onClose={closeDialog}
        />
      )}
    </>
  );
}
