// Proposals as comets: an arc between the two bodies with a head running along it, fading in while the
// proposal waits and out once it is accepted or rejected.
import { BufferAttribute, BufferGeometry, DynamicDrawUsage, Line, LineBasicMaterial, type Sprite, type SpriteMaterial } from 'three';
import { cometHeadAt, cometPulse, COMET_GONE_AT, COMET_SEGMENTS, COMET_SHOWN_ABOVE, stepFade } from './comets';
import { bezierPoint, type Vec3 } from './palette';
import { color3, paletteBlending } from './sceneObjects';
import { glowSprite, releaseObject, type LayerFrame, type SceneLayer, type SceneStage } from './sceneStage';
import { arcControl } from './trailArcs';

export type ProposalStatus = 'pending' | 'accepted' | 'rejected';

export interface RenderProposal {
  key: string;
  aId: string;
  bId: string;
  score: number;
  state: ProposalStatus;
}

interface Comet {
  proposal: RenderProposal;
  a: number;
  b: number;
  fade: number;
  arc: Line;
  positions: Float32Array;
  attribute: BufferAttribute;
  head: Sprite;
}

/** A comet still on its way toward full or no light; closer than this the difference does not show. */
function cometFading(comet: Comet): boolean {
  const target = comet.proposal.state === 'pending' ? 1 : 0;
  return Math.abs(target - comet.fade) > 1e-3;
}

function releaseComet(comet: Comet): void {
  releaseObject(comet.arc);
  releaseObject(comet.head);
}

export class CometLayer implements SceneLayer {
  private comets: Comet[] = [];
  private readonly scratchM: Vec3 = { x: 0, y: 0, z: 0 };
  private readonly scratchP: Vec3 = { x: 0, y: 0, z: 0 };

  constructor(private readonly stage: SceneStage) {}

  get active(): boolean {
    return this.comets.length > 0;
  }

  fading(): boolean {
    return this.comets.some((comet) => cometFading(comet));
  }

  set(proposals: readonly RenderProposal[], indexOf: (nodeId: string) => number | undefined): void {
    this.clear();
    const palette = this.stage.palette;
    for (const proposal of proposals) {
      const a = indexOf(proposal.aId);
      const b = indexOf(proposal.bId);
      if (a === undefined || b === undefined) continue;
      const positions = new Float32Array((COMET_SEGMENTS + 1) * 3);
      const geometry = new BufferGeometry();
      const attribute = new BufferAttribute(positions, 3);
      attribute.setUsage(DynamicDrawUsage);
      geometry.setAttribute('position', attribute);
      const material = new LineBasicMaterial({
        color: color3(palette.comet),
        transparent: true,
        opacity: 0,
        blending: paletteBlending(palette),
        depthWrite: false,
      });
      const arc = new Line(geometry, material);
      arc.frustumCulled = false;
      arc.visible = false;
      const head = glowSprite(this.stage, palette.cometHead, palette.id === 'paper' ? 0.85 : 0.95, palette.cometHeadScale);
      head.visible = false;
      this.stage.scene.add(arc, head);
      this.comets.push({ proposal: { ...proposal }, a, b, fade: 0, arc, positions, attribute, head });
    }
  }

  /** Comets fade with the frame step: proposals that arrive while motion is paused still show. */
  update(frame: LayerFrame): void {
    const layout = frame.layout;
    const pulse = cometPulse(frame.motionTime);
    const along = cometHeadAt(frame.motionTime);
    const kept: Comet[] = [];
    for (const comet of this.comets) {
      const pending = comet.proposal.state === 'pending';
      comet.fade = stepFade(comet.fade, pending, frame.dt);
      if (!pending && comet.fade <= COMET_GONE_AT) {
        releaseComet(comet);
        continue;
      }
      kept.push(comet);
      const a = layout.bodies[comet.a];
      const b = layout.bodies[comet.b];
      arcControl(a, b, this.scratchM);
      for (let s = 0; s <= COMET_SEGMENTS; s++) {
        bezierPoint(a, this.scratchM, b, s / COMET_SEGMENTS, this.scratchP);
        comet.positions[s * 3] = this.scratchP.x;
        comet.positions[s * 3 + 1] = this.scratchP.y;
        comet.positions[s * 3 + 2] = this.scratchP.z;
      }
      comet.attribute.needsUpdate = true;
      bezierPoint(a, this.scratchM, b, along, this.scratchP);
      comet.head.position.set(this.scratchP.x, this.scratchP.y, this.scratchP.z);
      const shown = comet.fade > COMET_SHOWN_ABOVE;
      comet.arc.visible = shown;
      comet.head.visible = shown;
      (comet.arc.material as LineBasicMaterial).opacity = this.stage.palette.cometLineOpacity * comet.fade * pulse;
      (comet.head.material as SpriteMaterial).opacity = comet.fade * pulse;
    }
    this.comets = kept;
  }

  clear(): void {
    for (const comet of this.comets) releaseComet(comet);
    this.comets = [];
  }
}
