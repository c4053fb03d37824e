// The plain shapes of the map's geometry, which the layouts and the placement of trees both name.

export interface NodeBox {
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}
