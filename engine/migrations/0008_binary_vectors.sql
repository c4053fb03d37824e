ALTER TABLE `media_embeddings` ADD `vector` blob;--> statement-breakpoint
ALTER TABLE `node_embeddings` ADD `vector` blob;--> statement-breakpoint
ALTER TABLE `source_embeddings` ADD `vector` blob;