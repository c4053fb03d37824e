CREATE TABLE `sync_sent` (
	`map_id` text NOT NULL,
	`storage` text NOT NULL,
	`lineage_id` text NOT NULL,
	`stamps_json` text NOT NULL,
	PRIMARY KEY(`map_id`, `storage`, `lineage_id`),
	FOREIGN KEY (`map_id`) REFERENCES `maps`(`id`) ON UPDATE no action ON DELETE cascade
);
