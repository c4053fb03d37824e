CREATE TABLE `sync_queue` (
	`map_id` text PRIMARY KEY NOT NULL,
	`storage` text NOT NULL,
	`last_error` text NOT NULL,
	`attempts` integer DEFAULT 1 NOT NULL,
	`queued_at` integer NOT NULL,
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade
);
