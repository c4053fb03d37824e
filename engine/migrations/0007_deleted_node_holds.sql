CREATE TABLE `deleted_node_holds` (
	`node_id` text PRIMARY KEY NOT NULL,
	`map_id` text NOT NULL,
	`media` text NOT NULL,
	`citations` text NOT NULL,
	`held_at` integer NOT NULL,
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade
);
